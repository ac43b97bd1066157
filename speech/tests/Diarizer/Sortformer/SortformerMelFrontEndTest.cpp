#include <gtest/gtest.h>

#include <cmath>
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
