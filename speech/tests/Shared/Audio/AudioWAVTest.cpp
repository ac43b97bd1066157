#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "Shared/Audio/support/AudioFixtures.hpp"

using namespace ostrel;

namespace {
std::uint32_t u32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}
std::uint16_t u16(const std::vector<std::uint8_t>& d, std::size_t at) { return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8); }
std::int16_t sample(const std::vector<std::uint8_t>& d, std::size_t i) { return static_cast<std::int16_t>(u16(d, 44 + 2 * i)); }
std::string tag(const std::vector<std::uint8_t>& d, std::size_t at) { return std::string(d.begin() + at, d.begin() + at + 4); }
}  // namespace

TEST(AudioWAV, HeaderOfAnEmptySignal) {
    const auto d = AudioWAV::data({}, 24000, true);
    ASSERT_EQ(d.size(), 44u);
    EXPECT_EQ(tag(d, 0), "RIFF");
    EXPECT_EQ(u32(d, 4), 36u);
    EXPECT_EQ(tag(d, 8), "WAVE");
    EXPECT_EQ(tag(d, 12), "fmt ");
    EXPECT_EQ(u32(d, 16), 16u);
    EXPECT_EQ(u16(d, 20), 1u);
    EXPECT_EQ(u16(d, 22), 1u);
    EXPECT_EQ(u32(d, 24), 24000u);
    EXPECT_EQ(u32(d, 28), 48000u);
    EXPECT_EQ(u16(d, 32), 2u);
    EXPECT_EQ(u16(d, 34), 16u);
    EXPECT_EQ(tag(d, 36), "data");
    EXPECT_EQ(u32(d, 40), 0u);
}

// The header holds the integer parts of the rate and of twice the rate; a rate of no positive
// value (0, negative, not a number) is written as 0 and one past 32 bits as the largest value.
TEST(AudioWAV, HeaderRatesAreWholeUnsignedValues) {
    struct Case {
        double rate;
        std::uint32_t sampleRate, byteRate;
    };
    for (const Case& c : {Case{16000.7, 16000, 32001}, Case{0.4, 0, 0}, Case{0.0, 0, 0}, Case{-8000.0, 0, 0},
                          Case{std::nan(""), 0, 0}, Case{3.0e9, 3000000000u, 0xFFFFFFFFu}, Case{5.0e9, 0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        const auto d = AudioWAV::data(std::vector<float>{0.5f}, c.rate, false);
        ASSERT_EQ(d.size(), 46u);
        EXPECT_EQ(u32(d, 24), c.sampleRate) << c.rate;
        EXPECT_EQ(u32(d, 28), c.byteRate) << c.rate;
        EXPECT_EQ(sample(d, 0), 16383) << c.rate;
    }
}

TEST(AudioWAV, SampleQuantisation) {
    struct Case {
        std::vector<float> in;
        bool normalize;
        std::vector<std::int16_t> out;
    } cases[] = {
        {{0.5f}, false, {16383}},
        {{0.5f}, true, {32767}},
        {{-2.0f}, false, {-32767}},
        {{-1.0f, 1.0f, 1.5f, 0.0f}, false, {-32767, 32767, 32767, 0}},
        {{0.25f, -0.5f}, true, {16383, -32767}},
        {{0.0f, 0.0f}, true, {0, 0}},
        {{-0.00002f, 0.99999f}, false, {0, 32766}},  // truncated toward zero
    };
    for (const auto& c : cases) {
        const auto d = AudioWAV::data(c.in, 16000, c.normalize);
        ASSERT_EQ(d.size(), 44 + 2 * c.in.size());
        EXPECT_EQ(u32(d, 40), 2 * c.in.size());
        EXPECT_EQ(u32(d, 4), 36 + 2 * c.in.size());
        for (std::size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(sample(d, i), c.out[i]) << "sample " << i;
    }
}

TEST(AudioWAV, ReadsBackThroughTheConverter) {
    audiotest::ScopedTempDir dir;
    const auto tone = audiotest::sineInterleaved(16000, 1, 1600, 300.0, 0.8f);
    const auto d = AudioWAV::data(tone, 16000, false);
    std::ofstream(dir / "t.wav", std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    const auto back = AudioConverter().resampleAudioFile(dir / "t.wav");
    ASSERT_EQ(back.size(), tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i) ASSERT_NEAR(back[i], tone[i], 2.0f / 32767) << i;
}
