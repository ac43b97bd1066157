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
    // Pre-padded frames start at multiples of the hop, so a stream split at a hop boundary frames
    // the same samples; with the seam sample passed on, the frames are bit for bit the same. The
    // window fills the transform here, so the seam sample itself lies inside the first window.
    auto mel = std::make_unique<Mel>(16000, 128, 512, 160, 512, 0.97f);
    const auto audio = noise(6400, 3);
    const std::size_t split = 20 * 160;
    const auto whole = mel->computeFlatTransposed(audio, 0, Mel::PaddingMode::prePadded);
    const std::vector<float> tail(audio.begin() + split, audio.end());
    const auto joined = mel->computeFlatTransposed(tail, audio[split - 1], Mel::PaddingMode::prePadded);
    const auto cut = mel->computeFlatTransposed(tail, 0.0f, Mel::PaddingMode::prePadded);
    ASSERT_GT(joined.melLength, 5);
    for (int t = 0; t < joined.melLength; ++t)
        for (int m = 0; m < 128; ++m) ASSERT_EQ(joined.mel[t * 128 + m], whole.mel[(t + 20) * 128 + m]) << t << "," << m;
    bool differs = false;
    for (int m = 0; m < 128; ++m) differs |= cut.mel[m] != whole.mel[20 * 128 + m];
    EXPECT_TRUE(differs);
}

TEST(SortformerMelFrontEnd, PaddingToAMultipleLeavesZeroFrames) {
    Mel mel(16000, 128, 512, 160, 400, 0.97f, 4);
    const auto r = mel.computeFlatTransposed(noise(1500, 4), 0, Mel::PaddingMode::center, 10);
    EXPECT_EQ(r.melLength, 10);
    EXPECT_EQ(r.numFrames, 12);
    for (int i = 10 * 128; i < 12 * 128; ++i) ASSERT_EQ(r.mel[static_cast<std::size_t>(i)], 0.0f);
}
