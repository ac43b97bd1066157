// Audio files that declare absurd formats or carry non-finite samples: refused by name
// before decoding, or read with the bad samples silenced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioFileLimits.hpp"
#include "speech/Shared/Audio/AudioFileReader.hpp"
#include "Shared/Audio/support/AudioFixtures.hpp"

using namespace ostrel;

namespace {

// The message of the AudioFileError `fn` throws; empty when it throws none.
template <class F>
std::string audioRefusal(F fn) {
    try {
        fn();
    } catch (const AudioFileError& e) {
        return e.what();
    }
    return {};
}

// A 16-bit mono WAV whose header claims `dataBytes` of samples while holding only `held`.
void writeLyingWav(const std::filesystem::path& path, int rate, std::uint32_t dataBytes, std::size_t held) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(dataBytes + 36);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    const std::string samples(held, '\x10');
    out.write(samples.data(), static_cast<std::streamsize>(samples.size()));
}

}  // namespace

TEST(HostileAudioFile, RatesOutsideEightTo384KilohertzAreRefusedByName) {
    audiotest::ScopedTempDir dir;
    struct Case {
        int rate;
        bool refused;
    };
    for (const Case c : {Case{1, true}, Case{7, true}, Case{7999, true}, Case{8000, false}, Case{384000, false},
                         Case{384001, true}}) {
        SCOPED_TRACE(c.rate);
        const auto file = dir / ("rate" + std::to_string(c.rate) + ".wav");
        writeLyingWav(file, c.rate, 128 * 1024, 128 * 1024);
        const std::string why = audioRefusal([&] { openAudioFile(file); });
        if (!c.refused) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_EQ(why, "The audio file \"" + file.string() + "\" declares a sample rate of " + std::to_string(c.rate) +
                           " Hz; only rates from 8 to 384 kHz can be read. Convert it to a common rate such as 16 or "
                           "48 kHz and try again.");
        EXPECT_EQ(audioRefusal([&] { AudioConverter().resampleAudioFile(file); }), why);
    }
}

TEST(HostileAudioFile, ALengthBeyondWhatTheEngineTakesIsRefusedByName) {
    // The reader checks the container's declared length before decoding and the decoded
    // length while reading; both go through this check.
    const double limit = AudioFileLimits::maxSeconds * 8000;
    EXPECT_EQ(audioRefusal([&] { AudioFileLimits::checkLength("a.wav", static_cast<std::int64_t>(limit), 8000); }), "");
    EXPECT_EQ(audioRefusal([&] { AudioFileLimits::checkLength("a.wav", static_cast<std::int64_t>(limit) + 1, 8000); }),
              "The audio file \"a.wav\" is longer than 4 hours, more than can be read at once. Split it into shorter "
              "files and try again.");
    // A header that claims 74 hours but holds 64 KB is read for what it holds.
    audiotest::ScopedTempDir dir;
    const auto file = dir / "claims-long.wav";
    writeLyingWav(file, 8000, 0xFFFFFF00u, 65536);
    std::vector<float> out;
    EXPECT_EQ(audioRefusal([&] { out = AudioConverter().resampleAudioFile(file); }), "");
    EXPECT_EQ(out.size(), 65536u / 2 * 2);  // 32768 frames at 8 kHz, twice as many at 16 kHz
}

TEST(HostileAudioFile, NonFiniteSamplesAreReadAsSilence) {
    audiotest::ScopedTempDir dir;
    auto audio = audiotest::sineInterleaved(16000, 1, 16000, 440);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < audio.size(); i += 97) audio[i] = bad[(i / 97) % 3];
    const auto file = dir / "nan.wav";
    audiotest::writeWav(file, audio, 16000, 1, true);
    const auto out = AudioConverter().resampleAudioFile(file);
    ASSERT_EQ(out.size(), audio.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        if (i % 97 == 0) EXPECT_EQ(out[i], 0.0f) << i;
        else EXPECT_EQ(out[i], audio[i]) << i;
    }
}
