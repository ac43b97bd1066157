#include <gtest/gtest.h>

#include <cmath>

#include "Shared/Audio/support/AudioFixtures.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioStreamResampler.hpp"

using namespace ostrel;
using platform::AudioFormat;
using platform::AudioPCMBuffer;
using platform::SampleFormat;

namespace {

// A tone of 0.3 on the left and another of 0.2 on the right, so folding to mono shows.
std::vector<float> twoTones(double rate, int channels, long frames) {
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(i * channels + c)] =
                c == 0 ? 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate))
                       : 0.2f * static_cast<float>(std::sin(2 * M_PI * 1250 * i / rate));
    return out;
}

// Frames [from, from + n) of interleaved audio as one capture buffer (interleaved float).
AudioPCMBuffer captureBuffer(const std::vector<float>& interleaved, double rate, int channels, long from, long n) {
    AudioPCMBuffer b(AudioFormat{rate, static_cast<std::uint32_t>(channels), SampleFormat::float32, channels > 1},
                     static_cast<std::uint32_t>(n));
    for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            b.floatChannelData(static_cast<std::uint32_t>(c))[static_cast<std::size_t>(i) * b.floatStride()] =
                interleaved[static_cast<std::size_t>((from + i) * channels + c)];
    b.setFrameLength(static_cast<std::uint32_t>(n));
    return b;
}

std::vector<float> streamed(AudioStreamResampler& r, const std::vector<float>& interleaved, double rate, int channels,
                            long bufferFrames) {
    const long frames = static_cast<long>(interleaved.size()) / channels;
    std::vector<float> out;
    for (long at = 0; at < frames; at += bufferFrames) {
        const auto part = r.convert(captureBuffer(interleaved, rate, channels, at, std::min(bufferFrames, frames - at)));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct StreamCase {
    int rate, channels;
    long bufferFrames;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.channels << " channel(s), buffers of " << c.bufferFrames;
}

class AudioStreamResamplerCases : public ::testing::TestWithParam<StreamCase> {};

}  // namespace

TEST_P(AudioStreamResamplerCases, AStreamInBuffersGivesTheWholeFilesSamples) {
    const auto c = GetParam();
    audiotest::ScopedTempDir tmp;
    const long frames = c.rate / 2;  // half a second: 8,000 samples at 16 kHz
    const auto audio = twoTones(c.rate, c.channels, frames);
    audiotest::writeWav(tmp / "take.wav", audio, c.rate, c.channels, true);
    const auto whole = AudioConverter().resampleAudioFile(tmp / "take.wav");
    ASSERT_EQ(whole.size(), 8000u);

    AudioStreamResampler r;
    auto got = streamed(r, audio, c.rate, c.channels, c.bufferFrames);
    EXPECT_GT(got.size(), 7900u) << "only the filter's delay is held back until the end";
    const auto tail = r.drain();
    got.insert(got.end(), tail.begin(), tail.end());
    ASSERT_EQ(got.size(), whole.size());
    float worst = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - whole[i]) > worst) worst = std::fabs(got[i] - whole[i]), at = i;
    EXPECT_LT(worst, 1e-4f) << "at sample " << at << ": no seam between the buffers";
    EXPECT_TRUE(r.drain().empty()) << "drained once";
}

INSTANTIATE_TEST_SUITE_P(LiveRates, AudioStreamResamplerCases,
                         ::testing::Values(StreamCase{48000, 2, 10}, StreamCase{48000, 2, 128}, StreamCase{48000, 2, 256},
                                           StreamCase{48000, 2, 1024}, StreamCase{48000, 1, 10}, StreamCase{48000, 1, 128},
                                           StreamCase{48000, 1, 256}, StreamCase{48000, 1, 1024}, StreamCase{44100, 2, 10},
                                           StreamCase{44100, 2, 128}, StreamCase{44100, 2, 256}, StreamCase{44100, 2, 1024},
                                           StreamCase{44100, 1, 10}, StreamCase{44100, 1, 128}, StreamCase{44100, 1, 256},
                                           StreamCase{44100, 1, 1024}));

TEST(AudioStreamResampler, AStreamAtTheTargetRateFoldsToMonoAndHoldsNothing) {
    const auto audio = twoTones(16000, 2, 1000);
    AudioStreamResampler r;
    const auto got = streamed(r, audio, 16000, 2, 128);
    ASSERT_EQ(got.size(), 1000u);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_FLOAT_EQ(got[i], 0.5f * (audio[2 * i] + audio[2 * i + 1])) << i;
    EXPECT_TRUE(r.drain().empty());
}

TEST(AudioStreamResampler, AnotherFormatEndsTheEarlierStreamFirstAndResetForgetsTheHeldSamples) {
    const auto fast = twoTones(48000, 1, 4800), slow = twoTones(16000, 1, 160);
    AudioStreamResampler r;
    auto got = streamed(r, fast, 48000, 1, 256);
    const auto more = streamed(r, slow, 16000, 1, 160);
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_EQ(got.size(), 1600u + 160u) << "the 48 kHz stream's tail comes out before the 16 kHz samples";
    for (std::size_t i = 0; i < 160; ++i) ASSERT_FLOAT_EQ(got[1600 + i], slow[i]) << i;

    AudioStreamResampler fresh;
    const auto expected = streamed(fresh, fast, 48000, 1, 256);
    (void)streamed(r, fast, 48000, 1, 100);
    r.reset();
    EXPECT_EQ(streamed(r, fast, 48000, 1, 256), expected) << "after a reset the stream starts anew";
    EXPECT_EQ(r.drain(), fresh.drain());
}
