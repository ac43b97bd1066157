#include <gtest/gtest.h>

#include "speech/ASR/Parakeet/AudioBuffer.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {
namespace {

TEST(StringUtils, EditDistance) {
    EXPECT_EQ(StringUtils::levenshteinDistance("", "hello"), 5);
    EXPECT_EQ(StringUtils::levenshteinDistance("hello", ""), 5);
    EXPECT_EQ(StringUtils::levenshteinDistance("same", "same"), 0);
    EXPECT_EQ(StringUtils::levenshteinDistance("ab", "ba"), 2);  // no transposition step
    EXPECT_EQ(StringUtils::levenshteinDistance("kitten", "sitting"), 3);
    EXPECT_EQ(StringUtils::levenshteinDistance("e\u0301", "\u00e9"), 0);  // canonical equivalence
    EXPECT_EQ(StringUtils::levenshteinDistance("a\U0001F468\u200D\U0001F469\u200D\U0001F467", "ab"), 1);
    EXPECT_EQ(StringUtils::levenshteinDistance(std::vector<int>{1, 2, 3}, std::vector<int>{1, 3}), 1);
}

TEST(AudioBuffer, RingTakesChunksOldestFirst) {
    AudioBuffer b(4);
    b.append({1, 2, 3});
    EXPECT_FLOAT_EQ(b.utilization(), 0.75f);
    EXPECT_THROW(b.append({4, 5}), AudioBufferOverflow);
    EXPECT_EQ(b.availableSamples(), 3);  // a refused append keeps nothing
    EXPECT_EQ(b.getChunk(2), (std::vector<float>{1, 2}));
    b.append({4, 5, 6});  // wraps around
    EXPECT_EQ(b.peekAvailable(), (std::vector<float>{3, 4, 5, 6}));
    EXPECT_FALSE(b.getChunk(5));
    EXPECT_EQ(b.getChunkWithPartial(5, true), (std::vector<float>{3, 4, 5, 6}));
    EXPECT_FALSE(b.getChunkWithPartial(1, true));
    EXPECT_EQ(b.processedChunkCount(), 2u);
    b.clear();
    EXPECT_EQ(b.availableSamples(), 0);
    EXPECT_EQ(b.processedChunkCount(), 0u);
}

}  // namespace
}  // namespace ostrel
