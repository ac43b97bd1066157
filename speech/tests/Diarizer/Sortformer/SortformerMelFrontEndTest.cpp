#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "speech/Diarizer/Sortformer/SortformerMelFrontEnd.hpp"

using namespace ostrel;
using Mel = AudioMelSpectrogram;

namespace {
std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}
}  // namespace

TEST(SortformerMelFrontEnd, CentreModeFrameCounts) {
    auto mel = makeSortformerMelSpectrogram();
    struct Case {
        std::size_t samples;
        int frames;
    } cases[] = {{1, 1}, {47, 1}, {48, 2}, {207, 2}, {208, 3}, {16000, 101}, {16368, 104}};
    for (const auto& c : cases) {
        const auto r = mel->computeFlatTransposed(noise(c.samples, 1), 0, Mel::PaddingMode::center);
        EXPECT_EQ(r.melLength, c.frames) << c.samples;
        EXPECT_EQ(r.numFrames, c.frames) << c.samples;  // no padding to a multiple
        EXPECT_EQ(r.mel.size(), static_cast<std::size_t>(c.frames) * 128) << c.samples;
        EXPECT_EQ(static_cast<long>(c.frames), (static_cast<long>(c.samples) + 112) / 160 + 1);
    }
    EXPECT_EQ(mel->computeFlatTransposed(noise(400, 1), 0, Mel::PaddingMode::prePadded).melLength, 1);
    const auto none = mel->computeFlatTransposed(noise(352, 1), 0, Mel::PaddingMode::prePadded);
    EXPECT_EQ(none.melLength, 0);
    EXPECT_EQ(none.numFrames, 1);
    EXPECT_EQ(none.mel, std::vector<float>(128, 0.0f));
    EXPECT_EQ(mel->computeFlatTransposed(noise(1000, 1), 0, Mel::PaddingMode::center, 0).melLength, 0);
}

TEST(SortformerMelFrontEnd, SilentFramesSitAtTheFloor) {
    auto mel = makeSortformerMelSpectrogram();
    const auto r = mel->computeFlatTransposed(std::vector<float>(3200, 0.0f), 0, Mel::PaddingMode::center);
    ASSERT_EQ(r.melLength, 21);
    for (float v : r.mel) ASSERT_EQ(v, std::log(5.9604645e-8f));
    EXPECT_NEAR(r.mel[0], -16.6355f, 1e-4f);
    // Frames forced past the audio are computed from zeros too.
    const auto longer = mel->computeFlatTransposed(noise(1600, 2), 0, Mel::PaddingMode::center, 20);
    for (int m = 0; m < 128; ++m) EXPECT_EQ(longer.mel[19 * 128 + m], std::log(5.9604645e-8f));
}

TEST(SortformerMelFrontEnd, PreEmphasisRunsOnAcrossSplitBuffers) {
    // The 320 samples before the seam decay by the pre-emphasis factor, so their pre-emphasised
    // values are (nearly) zero, like the centre padding of a second buffer: the whole signal's
    // frame centred on the seam then sees what the second buffer's first frame sees, provided
    // the seam sample is passed on as the previous sample.
    auto mel = makeSortformerMelSpectrogram();
    std::vector<float> audio(320);
    for (int k = 0; k < 320; ++k) audio[static_cast<std::size_t>(k)] = static_cast<float>(std::pow(0.97, k - 319));
    const auto tail = noise(3200, 3);
    audio.insert(audio.end(), tail.begin(), tail.end());
    const auto whole = mel->computeFlatTransposed(audio, 0, Mel::PaddingMode::center);
    const auto joined = mel->computeFlatTransposed(tail, audio[319], Mel::PaddingMode::center);
    const auto cut = mel->computeFlatTransposed(tail, 0.0f, Mel::PaddingMode::center);
    float seamError = 0, cutError = 0;
    for (int m = 0; m < 128; ++m) {
        seamError = std::max(seamError, std::fabs(joined.mel[m] - whole.mel[2 * 128 + m]));
        cutError = std::max(cutError, std::fabs(cut.mel[m] - whole.mel[2 * 128 + m]));
    }
    EXPECT_LT(seamError, 1e-3f);
    EXPECT_GT(cutError, 1e-2f);
}

TEST(SortformerMelFrontEnd, PaddingToAMultipleLeavesZeroFrames) {
    Mel mel(16000, 128, 512, 160, 400, 0.97f, 4);
    const auto r = mel.computeFlatTransposed(noise(1500, 4), 0, Mel::PaddingMode::center, 10);
    EXPECT_EQ(r.melLength, 10);
    EXPECT_EQ(r.numFrames, 12);
    for (int i = 10 * 128; i < 12 * 128; ++i) ASSERT_EQ(r.mel[static_cast<std::size_t>(i)], 0.0f);
}

namespace {
// Frame `frame` of a centre-padded recording, worked out from the definition: pre-emphasis 0.97,
// the 400 samples from 160 * frame - 200 times a Hann window (symmetric: (1 - cos(i 2pi / 399)) / 2
// in single precision, or periodic: over 400), placed 56 zeros into a 512-point transform, the
// power of bins 0-256 through the 0-8 kHz mel filterbank, then ln(energy + 2^-24).
std::vector<double> melFrontEndReferenceFrame(const std::vector<float>& audio, int frame, bool symmetric) {
    const float twoPi = 6.2831850f;
    std::vector<double> x(512, 0.0);
    for (int i = 0; i < 400; ++i) {
        const long k = 160L * frame - 200 + i;
        if (k < 0 || k >= static_cast<long>(audio.size())) continue;
        const double previous = k > 0 ? audio[static_cast<std::size_t>(k - 1)] : 0.0;
        const double emphasised = audio[static_cast<std::size_t>(k)] - 0.97 * previous;
        const float w = (1.0f - std::cos((static_cast<float>(i) * twoPi) / (symmetric ? 399.0f : 400.0f))) * 0.5f;
        x[static_cast<std::size_t>(56 + i)] = emphasised * w;
    }
    std::vector<double> power(257);
    for (int b = 0; b < 257; ++b) {
        std::complex<double> sum = 0;
        for (int j = 0; j < 512; ++j) sum += x[static_cast<std::size_t>(j)] * std::polar(1.0, -2 * M_PI * b * j / 512.0);
        power[static_cast<std::size_t>(b)] = std::norm(sum);
    }
    const auto bank = Mel::melFilterbank(512, 128, 16000, 0.0f, 8000.0f);
    std::vector<double> out(128);
    for (int m = 0; m < 128; ++m) {
        double e = 0;
        for (int b = 0; b < 257; ++b) e += bank[static_cast<std::size_t>(m)][static_cast<std::size_t>(b)] * power[static_cast<std::size_t>(b)];
        out[static_cast<std::size_t>(m)] = std::log(e + 5.9604645e-8);
    }
    return out;
}
}  // namespace

TEST(SortformerMelFrontEnd, AFrameIsTheLogMelOfItsSymmetricallyWindowedSamples) {
    // Noise over the whole frame, and noise only in the last quarter of frame 5's window, where a
    // periodic window would weigh the samples some 10 % more.
    std::vector<float> edge(2000, 0.0f);
    const auto burst = noise(100, 6);
    std::copy(burst.begin(), burst.end(), edge.begin() + 900);
    for (const auto& audio : {noise(2000, 5), edge}) {
        const auto r = makeSortformerMelSpectrogram()->computeFlatTransposed(audio, 0, Mel::PaddingMode::center);
        ASSERT_GT(r.melLength, 5);
        const auto symmetric = melFrontEndReferenceFrame(audio, 5, true);
        const auto periodic = melFrontEndReferenceFrame(audio, 5, false);
        double error = 0, periodicGap = 0;
        for (int m = 0; m < 128; ++m) {
            error = std::max(error, std::fabs(r.mel[static_cast<std::size_t>(5 * 128 + m)] - symmetric[static_cast<std::size_t>(m)]));
            periodicGap = std::max(periodicGap, std::fabs(periodic[static_cast<std::size_t>(m)] - symmetric[static_cast<std::size_t>(m)]));
        }
        EXPECT_LT(error, 1e-3);
        EXPECT_GT(periodicGap, 1e-2);  // the case tells the two windows apart
    }
}
