#include <gtest/gtest.h>

#include <cmath>

#include "platform/SystemLog.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/TokenDeduplication/SequenceMatcher.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel {
namespace {

const auto same = [](char a, char b) { return a == b; };
std::vector<char> seq(const std::string& s) { return {s.begin(), s.end()}; }

TEST(SequenceMatcher, SuffixPrefix) {
    EXPECT_EQ(SequenceMatcher::findSuffixPrefixMatch(seq("abcd"), seq("cde"), 12, same), (SequenceMatch{2, 0, 2}));
    EXPECT_FALSE(SequenceMatcher::findSuffixPrefixMatch(seq("ab"), seq("bc"), 12, same));
    EXPECT_FALSE(SequenceMatcher::findSuffixPrefixMatch(seq("abcd"), seq("cde"), 1, same));
    EXPECT_EQ(SequenceMatcher::findSuffixPrefixMatch(seq("xab"), seq("abab"), 12, same), (SequenceMatch{1, 0, 2}));
}

TEST(SequenceMatcher, Bounded) {
    EXPECT_EQ(SequenceMatcher::findBoundedSubstringMatch(seq("pqab"), seq("zabc"), 4, 5, same), (SequenceMatch{2, 1, 2}));
    EXPECT_FALSE(SequenceMatcher::findBoundedSubstringMatch(seq("pqab"), seq("zabc"), 4, 1, same));
    // Only the last two elements of previous are searched.
    EXPECT_FALSE(SequenceMatcher::findBoundedSubstringMatch(seq("abxy"), seq("abz"), 2, 5, same));
    // Equal lengths: the earlier start in previous wins.
    EXPECT_EQ(SequenceMatcher::findBoundedSubstringMatch(seq("abcd"), seq("cdab"), 4, 5, same), (SequenceMatch{0, 2, 2}));
}

TEST(SequenceMatcher, LongestCommonSubsequence) {
    EXPECT_EQ(SequenceMatcher::findLongestCommonSubsequence(seq("abc"), seq("ac"), same),
              (std::vector<SequenceMatch>{{0, 0, 1}, {2, 1, 1}}));
    EXPECT_EQ(SequenceMatcher::findLongestCommonSubsequence(seq("ab"), seq("ba"), same),
              (std::vector<SequenceMatch>{{1, 0, 1}}));
}

class TokenProcessing : public ::testing::Test {
protected:
    AsrManager asr;
};

TEST_F(TokenProcessing, Confidence) {
    EXPECT_FLOAT_EQ(asr.calculateConfidence(3, true, {0.9f, 0.8f, 1.0f}), 0.1f);
    EXPECT_NEAR(asr.calculateConfidence(3, false, {0.9f, 0.8f, 1.0f}), 0.9f, 1e-6);
    EXPECT_FLOAT_EQ(asr.calculateConfidence(2, false, {0.05f, 0.05f}), 0.1f);
    EXPECT_FLOAT_EQ(asr.calculateConfidence(3, false, {0.9f, 0.8f}), 0.5f);
    EXPECT_FLOAT_EQ(asr.calculateConfidence(2, false, {NAN, 0.5f}), 1.0f);
}

TEST_F(TokenProcessing, TimingsFromFramesAndDurations) {
    testing::ScopedEnv unset("TDT_EMISSION_DELAY_FRAMES", std::nullopt);
    auto one = asr.createTokenTimings({3}, {10}, {0.5f}, {});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].startTime, 9 * 0.08);
    EXPECT_DOUBLE_EQ(one[0].endTime, 9 * 0.08 + 0.08);
    EXPECT_EQ(one[0].token, "token_3");
    EXPECT_DOUBLE_EQ(asr.createTokenTimings({3}, {0}, {1}, {})[0].startTime, 0.0);

    const auto two = asr.createTokenTimings({1, 2}, {14, 10}, {1, 1}, {});  // sorted by frame
    EXPECT_EQ(two[0].tokenId, 2);
    EXPECT_DOUBLE_EQ(two[0].endTime, 13 * 0.08);
    const auto sameFrame = asr.createTokenTimings({1, 2}, {10, 10}, {1, 1}, {});
    EXPECT_EQ(sameFrame[0].tokenId, 1);
    EXPECT_DOUBLE_EQ(sameFrame[0].endTime, 9 * 0.08 + 0.08);
    const auto durations = asr.createTokenTimings({1, 2}, {10, 30}, {1, 1}, {3, 0});
    EXPECT_DOUBLE_EQ(durations[0].endTime, 9 * 0.08 + 3 * 0.08);
    EXPECT_DOUBLE_EQ(durations[1].endTime, 29 * 0.08 + 0.08);
    EXPECT_TRUE(asr.createTokenTimings({1, 2}, {10}, {1, 1}, {}).empty());
}

TEST_F(TokenProcessing, EmissionDelayFromTheEnvironment) {
    struct Case {
        std::string value;
        double start;
    };
    for (const auto& c : {Case{"2", 8 * 0.08}, Case{"-1", 11 * 0.08}, Case{"", 9 * 0.08}, Case{"x1", 9 * 0.08},
                          Case{"+", 9 * 0.08}, Case{"+0", 10 * 0.08},
                          // The largest 64-bit delay back (held at a million frames), one past it unread.
                          Case{"-9223372036854775807", (10 + 1000000) * 0.08}, Case{"-9223372036854775808", 9 * 0.08}}) {
        SCOPED_TRACE(c.value);
        testing::ScopedEnv env("TDT_EMISSION_DELAY_FRAMES", c.value);
        EXPECT_DOUBLE_EQ(asr.createTokenTimings({1}, {10}, {1}, {})[0].startTime, c.start);
    }
}

TEST_F(TokenProcessing, DuplicateRemoval) {
    auto r = asr.removeDuplicateTokenSequence({5, 6, 7, 8}, {7, 8, 9}, 12, std::nullopt, std::nullopt, 25);
    EXPECT_EQ(r.first, std::vector<int>{9});
    EXPECT_EQ(r.second, 2);
    r = asr.removeDuplicateTokenSequence({4, 7883}, {7883, 1, 2}, 12, std::nullopt, std::nullopt, 25);
    EXPECT_EQ(r.first, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.second, 1);
    r = asr.removeDuplicateTokenSequence({7, 8}, {8, 9}, 12, std::nullopt, std::nullopt, 25);
    EXPECT_EQ(r.second, 0);
    // Frames 30 apart with tolerance 25 do not match.
    r = asr.removeDuplicateTokenSequence({7, 8}, {7, 8, 9}, 12, std::vector<int>{10, 11}, std::vector<int>{40, 41, 42}, 25);
    EXPECT_EQ(r.second, 0);
    r = asr.removeDuplicateTokenSequence({6, 7, 8}, {4, 7, 8, 9}, 12, std::nullopt, std::nullopt, 25);
    EXPECT_EQ(r.first, std::vector<int>{9});
    EXPECT_EQ(r.second, 3);
}

TEST_F(TokenProcessing, DuplicateRemovalTellsWhichPreviousTokensWereDecodedAgain) {
    struct Case {
        const char* name;
        std::vector<int> previous, current, kept;
        int decodedAgain;
    };
    for (const Case& c : {Case{"run at the end of the previous tokens", {5, 6, 7, 8}, {7, 8, 9}, {9}, 0},
                          Case{"run inside, two after it", {10, 11, 12, 13, 14}, {20, 21, 11, 12, 30}, {30}, 2},
                          Case{"run at the end, found near the start", {6, 7, 8}, {4, 7, 8, 9}, {9}, 0},
                          Case{"no run", {1, 2}, {3, 4}, {3, 4}, 0}}) {
        SCOPED_TRACE(c.name);
        int decodedAgain = -1;
        const auto r = asr.removeDuplicateTokenSequence(c.previous, c.current, 12, std::nullopt, std::nullopt, 25,
                                                        &decodedAgain);
        EXPECT_EQ(r.first, c.kept);
        EXPECT_EQ(decodedAgain, c.decodedAgain);
    }
}

// Which search found the run, at debug level: the exact overlap of the previous end and the
// current start first, the bounded search near the start of the current tokens otherwise.
TEST_F(TokenProcessing, DuplicateRemovalLogsTheSearchThatFoundTheRun) {
    const std::string boundary = std::to_string(asr.config().tdtConfig.boundarySearchFrames);
    struct Case {
        std::vector<int> previous, current;
        std::string line;
    };
    for (const Case& c : {Case{{5, 6, 7, 8}, {7, 8, 9}, "Found exact suffix-prefix overlap of length 2"},
                          Case{{3, 5, 6, 7, 8}, {5, 6, 7, 8, 9}, "Found exact suffix-prefix overlap of length 4"},
                          Case{{6, 7, 8}, {4, 7, 8, 9}, "Found duplicate sequence length=2 at currStart=1 (boundarySearch=" +
                                                            boundary + ")"}}) {
        SCOPED_TRACE(c.line);
        const auto since = std::chrono::system_clock::now();
        asr.removeDuplicateTokenSequence(c.previous, c.current, 12, std::nullopt, std::nullopt, 25);
        std::vector<std::string> lines;
        for (const auto& e : platform::SystemLog::shared().entries({}, platform::SystemLog::Level::debug, since))
            if (e.message.rfind("Found ", 0) == 0) lines.push_back(e.message);
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
}

}  // namespace
}  // namespace ostrel
