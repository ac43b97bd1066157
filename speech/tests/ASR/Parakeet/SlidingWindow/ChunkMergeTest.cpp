#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"

namespace ostrel {
namespace {

// 1 ▁the 2 ▁The 3 ▁cat 4 ▁sat 5 ▁on 6 ▁mat 7 s 8 . 9 ▁dog 10 lo 11 ▁, 12 ▁THE 13 ▁end. 14 ▁End
// 15 ▁2ND 16 ▁2nd
const Vocabulary chunkMergeVocabulary{{1, "\u2581the"},  {2, "\u2581The"}, {3, "\u2581cat"},  {4, "\u2581sat"},
                            {5, "\u2581on"},   {6, "\u2581mat"}, {7, "s"},          {8, "."},
                            {9, "\u2581dog"},  {10, "lo"},       {11, "\u2581,"},         {12, "\u2581THE"},
                            {13, "\u2581end."}, {14, "\u2581End"}, {15, "\u25812ND"}, {16, "\u25812nd"}};

struct T {
    std::int64_t id, frame;
};

std::vector<ChunkToken> tokens(const std::vector<T>& list, float confidence = 0.9f) {
    std::vector<ChunkToken> out;
    for (const auto& t : list) out.push_back({t.id, t.frame, confidence, 1});
    return out;
}

std::vector<std::int64_t> ids(const std::vector<ChunkToken>& list) {
    std::vector<std::int64_t> out;
    for (const auto& t : list) out.push_back(t.token);
    return out;
}

std::vector<std::int64_t> frames(const std::vector<ChunkToken>& list) {
    std::vector<std::int64_t> out;
    for (const auto& t : list) out.push_back(t.timestamp);
    return out;
}

class ChunkMerge : public ::testing::Test {
protected:
    ChunkProcessor p;
    ChunkProcessor::SpliceSafeIds safe = ChunkProcessor::spliceSafeTokenIds(chunkMergeVocabulary);
    ChunkProcessor::CaseVariantIds variants = ChunkProcessor::caseVariantCanonicalIds(chunkMergeVocabulary);

    std::vector<ChunkToken> merge(const std::vector<T>& l, const std::vector<T>& r) {
        return p.mergeChunks(tokens(l), tokens(r), safe, variants);
    }
};

TEST_F(ChunkMerge, EmptyAndDisjointListsAreJoined) {
    const auto left = tokens({{3, 100}, {4, 124}});
    EXPECT_EQ(p.mergeChunks({}, left, safe, variants), left);
    EXPECT_EQ(p.mergeChunks(left, {}, safe, variants), left);
    // Left ends at 10.00 s, right starts at 10.00 s: plain concatenation.
    EXPECT_EQ(ids(merge({{3, 100}, {4, 124}}, {{3, 125}, {6, 130}})), (std::vector<std::int64_t>{3, 4, 3, 6}));
}

// The run matched is "lo s", pieces inside a word, and the right chunk goes on inside the word
// ("s" again) with no word start up to the run: the left's pieces after the run finish the
// word, and the right goes on from its first word start after the run, or whole when it has none.
TEST_F(ChunkMerge, AWordGoingOnWithoutAWordStartOnTheRightIsFinishedFromTheLeft) {
    EXPECT_EQ(ids(merge({{10, 100}, {7, 101}, {10, 103}}, {{10, 100}, {7, 101}, {7, 102}, {3, 110}})),
              (std::vector<std::int64_t>{10, 7, 10, 3}));
    EXPECT_EQ(ids(merge({{10, 100}, {7, 101}}, {{10, 100}, {7, 101}, {7, 102}, {3, 110}})),
              (std::vector<std::int64_t>{10, 7, 3}));
    EXPECT_EQ(ids(merge({{10, 100}, {7, 101}}, {{10, 100}, {7, 101}, {7, 102}, {10, 104}})),
              (std::vector<std::int64_t>{10, 7, 7, 10}));
}

// Two right tokens in the overlap are enough to match by: "sat" 2 frames apart is one word, kept
// from the left (a cut at the midpoint would lose it).
TEST_F(ChunkMerge, TwoTokensOnEachSideOfTheOverlapAreMatched) {
    const auto merged = merge({{3, 100}, {4, 112}}, {{4, 110}, {6, 130}});
    EXPECT_EQ(ids(merged), (std::vector<std::int64_t>{3, 4, 6}));
    EXPECT_EQ(frames(merged), (std::vector<std::int64_t>{100, 112, 130}));
}

TEST_F(ChunkMerge, OneMatchIsEnoughInAnOverlapOfThreeLeftTokens) {
    // The overlap holds "sat dog mat" on the left and "sat on mat" on the right: the longest run of
    // matches is one token, enough for three left tokens (half of three, at least one), so the
    // right chunk's words follow the first match; a common subsequence would keep "dog".
    EXPECT_EQ(ids(merge({{3, 50}, {4, 100}, {9, 110}, {6, 120}}, {{4, 100}, {5, 110}, {6, 120}, {1, 150}})),
              (std::vector<std::int64_t>{3, 4, 5, 6, 1}));
    // The overlap begins 2 s before the right chunk's first token (8.00 s): a left token ending
    // exactly there (frame 74, 5.92 s to 6.00 s) lies outside it, so the overlap still holds three
    // left tokens and one match is still enough.
    EXPECT_EQ(ids(merge({{3, 74}, {4, 100}, {9, 110}, {6, 120}}, {{4, 100}, {5, 110}, {6, 120}, {1, 150}})),
              (std::vector<std::int64_t>{3, 4, 5, 6, 1}));
    // A left token that starts there (frame 75, 6.00 s to 6.08 s) ends inside it: four left tokens
    // need a run of two, so the matches are taken in order and the left's "dog" between them stays.
    EXPECT_EQ(ids(merge({{3, 75}, {4, 100}, {9, 110}, {6, 120}}, {{4, 100}, {5, 110}, {6, 120}, {1, 150}})),
              (std::vector<std::int64_t>{3, 4, 9, 6, 1}));
}

TEST_F(ChunkMerge, OverlapIsKeptOnceInOrderWithItsTimes) {
    // Both chunks decoded "the cat sat on" in the overlap; each adds its own speech outside it.
    const auto merged = merge({{9, 60}, {1, 150}, {3, 155}, {4, 160}, {5, 165}},
                              {{1, 150}, {3, 156}, {4, 160}, {5, 165}, {6, 170}, {8, 175}});
    EXPECT_EQ(ids(merged), (std::vector<std::int64_t>{9, 1, 3, 4, 5, 6, 8}));
    // Matched tokens come from the left chunk (frame 155, not 156).
    EXPECT_EQ(frames(merged), (std::vector<std::int64_t>{60, 150, 155, 160, 165, 170, 175}));
}

TEST_F(ChunkMerge, SharedTokensMatchUpToHalfTheOverlapApart) {
    // The right chunk hears "the cat sat on" s frames later than the left. Up to 12 frames
    // (0.96 s, under half the 2 s overlap) the two are one stretch, kept once from the left;
    // at 13 (1.04 s) they are not matched and the midpoint splits them, so the words come twice.
    const std::vector<std::int64_t> once{9, 1, 3, 4, 5, 6, 8};
    for (const std::int64_t s : {3, 10, 12, 13}) {
        SCOPED_TRACE(s);
        const auto merged = merge({{9, 60}, {1, 150}, {3, 155}, {4, 160}, {5, 165}},
                                  {{1, 150 + s}, {3, 155 + s}, {4, 160 + s}, {5, 165 + s}, {6, 170 + s}, {8, 175 + s}});
        if (s <= 12) {
            EXPECT_EQ(ids(merged), once);
            EXPECT_EQ(frames(merged)[4], 165);
        } else {
            EXPECT_EQ(ids(merged), (std::vector<std::int64_t>{9, 1, 3, 4, 3, 4, 5, 6, 8}));
        }
    }
}

TEST_F(ChunkMerge, BetweenMatchesTheLongerStretchWins) {
    // Scattered single matches (the, cat, sat): the common subsequence aligns the chunks. Between
    // the and cat the left has one token and the right two, so the right's are taken; between cat
    // and sat both have one, so the left's is.
    EXPECT_EQ(ids(merge({{1, 100}, {9, 104}, {3, 108}, {6, 112}, {4, 116}},
                        {{1, 100}, {7, 103}, {10, 105}, {3, 108}, {5, 112}, {4, 116}})),
              (std::vector<std::int64_t>{1, 7, 10, 3, 6, 4}));
}

TEST_F(ChunkMerge, AWordStraddlingTheSeamIsTakenWholeFromTheRight) {
    // After the last match (sat) the right chunk continues the word with "lo".
    EXPECT_EQ(ids(merge({{1, 100}, {3, 104}, {4, 108}, {6, 112}}, {{1, 100}, {3, 104}, {4, 108}, {10, 113}, {5, 116}})),
              (std::vector<std::int64_t>{1, 3, 4, 10, 5}));
}

TEST_F(ChunkMerge, CaseVariantsMatchAndTheLeftTokenIsKept) {
    EXPECT_EQ(ids(merge({{3, 100}, {4, 104}, {2, 108}}, {{1, 108}, {5, 112}, {6, 116}})),
              (std::vector<std::int64_t>{3, 4, 2, 5, 6}));
}

TEST_F(ChunkMerge, SingleTokenWindowUsesTheMidpoint) {
    // The left window holds one token: no matching, even though it equals the right's first.
    EXPECT_EQ(ids(merge({{9, 10}, {3, 130}}, {{3, 130}, {5, 134}})), (std::vector<std::int64_t>{9, 3, 5}));
    // The right goes on from its first word start after the midpoint: "s" (inside a word) is left out.
    EXPECT_EQ(ids(merge({{9, 10}, {3, 130}}, {{10, 128}, {7, 131}, {5, 134}})), (std::vector<std::int64_t>{9, 5}));
}

TEST_F(ChunkMerge, ShortRunIsAcceptedOnlyAgainstASmallWindow) {
    // Left window of 3, one match: threshold 1, accepted.
    EXPECT_EQ(ids(merge({{3, 100}, {4, 104}, {5, 108}}, {{9, 102}, {4, 104}, {6, 112}})),
              (std::vector<std::int64_t>{3, 4, 6}));
    // Left window of 4 with two scattered single matches: the common subsequence decides.
    EXPECT_EQ(ids(merge({{3, 100}, {4, 104}, {5, 108}, {6, 112}}, {{4, 104}, {9, 106}, {6, 112}, {8, 115}})),
              (std::vector<std::int64_t>{3, 4, 5, 6, 8}));
}

TEST(ChunkMergeSets, SpliceSafeSetAndCaseVariantMap) {
    EXPECT_FALSE(ChunkProcessor::spliceSafeTokenIds({}));
    const auto none = ChunkProcessor::spliceSafeTokenIds({{1, "ab"}, {2, "cd"}, {3, ""}});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto some = ChunkProcessor::spliceSafeTokenIds({{1, "\u2581ab"}, {2, "cd"}, {3, " x"}, {4, "?!"}, {5, "+"}});
    EXPECT_EQ(*some, (std::set<std::int64_t>{1, 3, 4, 5}));

    EXPECT_FALSE(ChunkProcessor::caseVariantCanonicalIds({}));
    EXPECT_FALSE(ChunkProcessor::caseVariantCanonicalIds({{1, "a"}, {2, "b"}}));
    const auto noLower = ChunkProcessor::caseVariantCanonicalIds({{7, "ABC"}, {4, "Abc"}, {9, "x"}});
    EXPECT_EQ(*noLower, (std::map<std::int64_t, std::int64_t>{{4, 4}, {7, 4}}));
    const auto withLower = ChunkProcessor::caseVariantCanonicalIds({{7, "ABC"}, {4, "Abc"}, {8, "abc"}});
    EXPECT_EQ(*withLower, (std::map<std::int64_t, std::int64_t>{{4, 8}, {7, 8}, {8, 8}}));
}

TEST(ChunkMergeSets, TimestampsAreMadeNonDecreasing) {
    const auto fixed = ChunkProcessor::enforceMonotonicTimestamps(tokens({{1, 5}, {2, 9}, {3, 7}, {4, 8}, {5, 12}}));
    EXPECT_EQ(frames(fixed), (std::vector<std::int64_t>{5, 9, 9, 9, 12}));
    EXPECT_EQ(ids(fixed), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST(ChunkMergeCollapse, SeamWordDuplicatesDifferingInCaseAreCollapsed) {
    const ChunkProcessor p;
    struct Case {
        std::vector<T> input;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {{{1, 100}, {2, 110}}, {1}},                      // the The: The dropped
        {{{2, 100}, {1, 110}}, {1}},                      // The the: The dropped
        {{{12, 100}, {2, 110}}, {12}},                    // THE The: The dropped, THE stays
        {{{1, 100}, {1, 110}}, {1, 1}},                   // exactly equal words are not collapsed
        {{{13, 100}, {14, 110}}, {13, 14}},               // the reference ends a sentence
        {{{1, 100}, {2, 126}}, {1, 2}},                   // 26 frames apart
        {{{1, 100}, {2, 125}}, {1}},                      // 25 frames apart
        {{{15, 100}, {16, 110}}, {15, 16}},               // does not begin with a letter
        {{{1, 100}, {11, 105}, {2, 110}}, {1, 11, 2}},    // punctuation breaks the pair
        {{{1, 100}, {2, 105}, {12, 110}}, {1}},           // each compared with the
        {{{3, 100}, {7, 101}, {2, 110}, {1, 115}}, {3, 7, 1}},  // multi-piece words are kept whole
        {{{1, 100}, {2, 110}, {7, 111}}, {1, 2, 7}},      // "The" goes on as "Thes": another word
    };
    for (const auto& c : cases) EXPECT_EQ(ids(p.collapseSeamWordDuplicates(tokens(c.input), chunkMergeVocabulary)), c.expected);
    EXPECT_EQ(ids(p.collapseSeamWordDuplicates(tokens({{1, 100}, {2, 110}}), {})), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(ids(p.collapseSeamWordDuplicates(tokens({{2, 100}}), chunkMergeVocabulary)), (std::vector<std::int64_t>{2}));
}

}  // namespace
}  // namespace ostrel
