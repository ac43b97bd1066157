#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcDPAlgorithm.hpp"

namespace ostrel {
namespace {

using DP = CtcDPAlgorithm;
using Hit = DP::Hit;
using Ids = std::vector<std::int64_t>;
using testing::plantedLogProbs;
using testing::plantedScore;
constexpr int blank = testing::kTinyCtcBlank;
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

TEST(CtcDPAlgorithm, ExpandedSequenceInterleavesBlanksAndMarksWildcards) {
    using K = DP::ExpandedSymbol::Kind;
    const auto e = DP::buildExpandedSequence({4, -1, 7});
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[0].kind, K::blank);
    EXPECT_EQ(e[1], (DP::ExpandedSymbol{K::token, 4}));
    EXPECT_EQ(e[3].kind, K::wildcard);
    EXPECT_EQ(e[5], (DP::ExpandedSymbol{K::token, 7}));
    EXPECT_EQ(e[6].kind, K::blank);
    EXPECT_EQ(DP::nonWildcardCount({4, -1, 7, -1}), 2);
}

TEST(CtcDPAlgorithm, PlantedKeywordIsFoundAtItsFramesWithItsAverageScore) {
    // "dig" = ▁d i g at frames 10, 11 (held two frames) and 13, blanks elsewhere.
    const auto m = plantedLogProbs({{10, testing::markD}, {11, testing::i}, {12, testing::i}, {13, testing::g}}, 30);
    const auto hits = DP::ctcWordSpotMultiple(m, {testing::markD, testing::i, testing::g}, -15.0f, true, blank);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].startFrame, 10);
    EXPECT_EQ(hits[0].endFrame, 14);
    // Four frames on the keyword's tokens, averaged over three tokens.
    EXPECT_NEAR(hits[0].score, 4 * plantedScore() / 3, 1e-5);

    const Hit inside = DP::ctcWordSpotConstrained(m, {testing::markD, testing::i, testing::g}, 5, 20, blank);
    EXPECT_EQ(inside.startFrame, 10);
    EXPECT_EQ(inside.endFrame, 14);
    EXPECT_NEAR(inside.score, hits[0].score, 1e-5);
    // A window that cuts the keyword off scores far lower.
    EXPECT_LT(DP::ctcWordSpotConstrained(m, {testing::markD, testing::i, testing::g}, 0, 12, blank).score, -5.0f);
}

TEST(CtcDPAlgorithm, ARunOfEqualScoresGivesOnlyItsLastRow) {
    const int T = 6;
    std::vector<std::vector<float>> m(T, std::vector<float>{-2.0f, -5.0f});  // token 0, blank 1
    const auto hits = DP::ctcWordSpotMultiple(m, {0}, -15.0f, false, 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].score, -2.0f);
    EXPECT_EQ(hits[0].startFrame, T - 1);
    EXPECT_EQ(hits[0].endFrame, T);
    // With a blank outside the vocabulary (free), the blank after the token scores as much as the
    // token at every later frame: the token wins that tie, so the hit is still the last frame alone.
    const auto freeBlank = DP::ctcWordSpotMultiple(m, {0}, -15.0f, false, 2);
    ASSERT_EQ(freeBlank.size(), 1u);
    EXPECT_EQ(freeBlank[0], (Hit{-2.0f, T - 1, T}));
    // The constrained search keeps the first of equal rows: the token on the window's first frame.
    EXPECT_EQ(DP::ctcWordSpotConstrained(m, {0}, 0, T, 1), (Hit{-2.0f, 0, 1}));
    EXPECT_EQ(DP::ctcWordSpotConstrained(m, {0}, 2, T, 1), (Hit{-2.0f, 2, 3}));
}

TEST(CtcDPAlgorithm, EqualNeighboursNeedABlankBetweenThem) {
    // Two frames of token 2 and no blank: "2 2" cannot be aligned; with a blank between, it can.
    auto noGap = plantedLogProbs({{3, 2}, {4, 2}}, 8);
    EXPECT_LT(DP::ctcWordSpotConstrained(noGap, {2, 2}, 0, 8, blank).score, -4.0f);
    auto gap = plantedLogProbs({{3, 2}, {5, 2}}, 8);
    const Hit h = DP::ctcWordSpotConstrained(gap, {2, 2}, 0, 8, blank);
    EXPECT_NEAR(h.score, 3 * plantedScore() / 2, 1e-5);  // token, blank, token over two tokens
    EXPECT_EQ(h.startFrame, 3);
    EXPECT_EQ(h.endFrame, 6);
}

TEST(CtcDPAlgorithm, WildcardsAbsorbFramesFreelyAndAreNotCounted) {
    // d, then anything for four frames, then g.
    auto m = plantedLogProbs({{2, testing::d}, {3, testing::a}, {4, testing::t}, {5, testing::r}, {6, testing::a}, {7, testing::g}}, 12);
    const Hit h = DP::ctcWordSpotConstrained(m, {testing::d, -1, testing::g}, 0, 12, blank);
    EXPECT_NEAR(h.score, plantedScore(), 1e-5);  // two scored tokens, each at the planted score
    EXPECT_EQ(h.startFrame, 2);
    EXPECT_EQ(h.endFrame, 8);
    const auto hits = DP::ctcWordSpotMultiple(m, {testing::d, -1, testing::g}, -1.0f, true, blank);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].startFrame, 2);
}

TEST(CtcDPAlgorithm, OutOfRangeIdsAndShortMatrices) {
    const auto m = plantedLogProbs({{2, 3}}, 6);
    // A token outside the vocabulary makes every path impossible.
    EXPECT_TRUE(DP::ctcWordSpotMultiple(m, {99}, -15.0f, true, blank).empty());
    // A blank outside the vocabulary costs nothing.
    const Hit freeBlank = DP::ctcWordSpotConstrained(m, {3}, 0, 6, 99);
    EXPECT_NEAR(freeBlank.score, plantedScore(), 1e-5);
    // As many frames as tokens: one frame holds a one-token keyword.
    const std::vector<std::vector<float>> oneFrame{m[2]};
    EXPECT_EQ(DP::ctcWordSpotMultiple(oneFrame, {3}, -15.0f, true, blank), (std::vector<Hit>{Hit{m[2][3], 0, 1}}));
    // Fewer frames than tokens.
    EXPECT_TRUE(DP::ctcWordSpotMultiple(m, {1, 2, 3, 4, 5, 6, 7}, -100.0f, true, blank).empty());
    EXPECT_EQ(DP::ctcWordSpotConstrained(m, {1, 2, 3}, 4, 6, blank), (Hit{minusInfinity, 4, 4}));
    EXPECT_EQ(DP::ctcWordSpotConstrained(m, {}, 0, 6, blank), (Hit{minusInfinity, 0, 0}));
    EXPECT_TRUE(DP::ctcWordSpotMultiple({}, {3}, -15.0f, true, blank).empty());
    // Windows are clipped to the matrix.
    const Hit clipped = DP::ctcWordSpotConstrained(m, {3}, -4, 100, blank);
    EXPECT_EQ(clipped.startFrame, 2);
    EXPECT_EQ(clipped.endFrame, 3);
    EXPECT_EQ(DP::ctcWordSpotConstrained(m, {3}, 7, 100, blank), (Hit{minusInfinity, 7, 7}));
}

TEST(CtcDPAlgorithm, TwoOccurrencesAndTheirMerging) {
    const auto m = plantedLogProbs({{3, testing::g}, {12, testing::g}}, 20);
    const auto apart = DP::ctcWordSpotMultiple(m, {testing::g}, -15.0f, true, blank);
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].startFrame, 3);
    EXPECT_EQ(apart[1].startFrame, 12);
    // The threshold holds: equal to it passes, above it fails.
    EXPECT_EQ(DP::ctcWordSpotMultiple(m, {testing::g}, apart[0].score, true, blank).size(), 2u);
    EXPECT_TRUE(DP::ctcWordSpotMultiple(m, {testing::g}, apart[0].score + 0.01f, true, blank).empty());

    EXPECT_EQ(DP::mergeOverlapping({{-3, 10, 20}, {-2, 15, 30}}), (std::vector<Hit>{{-2, 15, 30}}));
    EXPECT_EQ(DP::mergeOverlapping({{-2, 15, 30}, {-3, 10, 20}}), (std::vector<Hit>{{-2, 15, 30}}));
    EXPECT_EQ(DP::mergeOverlapping({{-2, 10, 20}, {-2, 20, 25}}), (std::vector<Hit>{{-2, 10, 25}}));
    EXPECT_EQ(DP::mergeOverlapping({{-3, 10, 20}, {-2, 21, 25}}), (std::vector<Hit>{{-3, 10, 20}, {-2, 21, 25}}));
}

}  // namespace
}  // namespace ostrel
