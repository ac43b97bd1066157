#include "app/Capture/Spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using wendlow::Spectrum;

namespace {

std::vector<float> tone(double freq, double rate, std::size_t n, float amplitude, std::size_t offset = 0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * freq * static_cast<double>(i + offset) / rate));
    return v;
}

}  // namespace

TEST(Spectrum, BandEdgesAreLogSpacedFrom90HzTo7kHzAtEveryRate) {
    struct Case {
        double rate;
        std::vector<int> edges;
    };
    const std::vector<Case> cases{
        {16000, {5, 8, 13, 21, 32, 50, 78, 121, 187, 289, 447}},
        {48000, {1, 2, 4, 7, 10, 16, 26, 40, 62, 96, 149}},
        {44100, {2, 3, 4, 7, 11, 18, 28, 44, 68, 105, 162}},
        // Below 14 kHz the top is one hertz under Nyquist; band 7's edge (148.96 bins) shows it.
        {11025, {8, 12, 19, 28, 43, 65, 98, 148, 224, 339, 511}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Spectrum::bandEdges(10, c.rate), c.edges) << c.rate;
        EXPECT_EQ(Spectrum(10, c.rate).edges(), c.edges) << c.rate;
    }
    // At a low rate the top is one hertz below Nyquist; edges stay within 1 ... 511.
    for (int e : Spectrum::bandEdges(10, 8000)) {
        EXPECT_GE(e, 1);
        EXPECT_LE(e, 511);
    }
}

TEST(Spectrum, APureToneDrivesItsOwnBandTowardsOneAndLeavesTheOthersLow) {
    Spectrum s(10, 16000);
    // 1 kHz is bin 64, inside band 5 (bins 50 ... 77) at 16 kHz.
    std::vector<float> bands;
    for (int call = 0; call < 60; ++call) {
        auto block = tone(1000, 16000, 320, 0.3f, static_cast<std::size_t>(call) * 320);
        bands = s.analyze(block.data(), block.size(), 1.0f);
    }
    ASSERT_EQ(bands.size(), 10u);
    EXPECT_GT(bands[5], 0.9f);
    for (int i : {0, 1, 2, 8, 9}) EXPECT_LT(bands[static_cast<std::size_t>(i)], 0.3f) << i;
}

TEST(Spectrum, LowerTargetsDecayByPointEightPerCallEvenWithoutNewSamples) {
    Spectrum s(10, 16000);
    auto block = tone(1000, 16000, 1024, 0.3f);
    std::vector<float> before = s.analyze(block.data(), block.size(), 1.0f);
    ASSERT_GT(before[5], 0.0f);
    // Gate 0: every band decays by exactly 0.8, with or without new samples.
    std::vector<float> after = s.analyze(nullptr, 0, 0.0f);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(after[i], before[i] * 0.8f) << i;
    after = s.analyze(block.data(), 256, 0.0f);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(after[i], before[i] * 0.8f * 0.8f) << i;
}

TEST(Spectrum, AttackClosesHalfTheGapAndBandsStayBetweenZeroAndOne) {
    Spectrum s(10, 48000);
    auto loud = tone(3000, 48000, 4096, 1.0f);
    // First call: the ceiling becomes the band's own rms, so level 1 and half of the gate.
    const auto& first = s.analyze(loud.data(), loud.size(), 0.5f);
    const auto& edges = s.edges();
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_GE(first[i], 0.0f);
        EXPECT_LE(first[i], 0.25f + 1e-6f);
    }
    // 3 kHz is bin 64 at 48 kHz: band 8 (bins 62 ... 95).
    EXPECT_EQ(edges[8], 62);
    EXPECT_FLOAT_EQ(first[8], 0.25f);
}

TEST(Spectrum, ZeroBandsGiveAnEmptyResult) {
    Spectrum s(0, 16000);
    float x[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_TRUE(s.analyze(x, 4, 1.0f).empty());
}
