#include "app/Text/Structure.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

using Token = Transcript::Token;
using Word = Structure::Word;

TEST(StructureWords, BuildsWordsWithGapsAndLowestConfidence) {
    const auto words = Structure::words("Hello world.", {{"\u2581Hello", 0.25, 0.5, 0.875f},
                                                          {"\u2581wor", 1.0, 1.25, 0.75f},
                                                          {"ld.", 1.25, 1.5, 0.9375f}});
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], (Word{"Hello", 0.25, 0.875f}));
    EXPECT_EQ(words[1], (Word{"world.", 0.5, 0.75f}));
}

TEST(StructureWords, TokenRules) {
    // A first token without the word mark still opens a word; overlapping tokens give gap 0.
    auto w = Structure::words("ab cd", {{"ab", 0.5, 1.0, 0.9f}, {"\u2581cd", 0.8, 1.2, 0.8f}});
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], (Word{"ab", 0.5, 0.9f}));
    EXPECT_EQ(w[1].gapBefore, 0.0);

    // A lone word mark closes "a"; "b" opens a new word measured from the lone token's end,
    // and carries the lone token's confidence.
    w = Structure::words("a b", {{"\u2581a", 0.0, 0.2, 0.9f}, {"\u2581", 0.3, 0.5, 0.4f}, {"b", 0.9, 1.0, 0.8f}});
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].text, "a");
    EXPECT_EQ(w[1].text, "b");
    EXPECT_DOUBLE_EQ(w[1].gapBefore, 0.4);
    EXPECT_FLOAT_EQ(w[1].confidence, 0.4f);
}

// A token that starts with a space opens a word as the word mark does.
TEST(StructureWords, ALeadingSpaceOpensAWord) {
    const auto w = Structure::words("Hello world", {{"Hello", 0, 0.25, 0.9f}, {" world", 0.5, 0.75, 0.8f}});
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1], (Word{"world", 0.25, 0.8f}));
}

TEST(StructureWords, FallsBackToTheTextWhenTokensCoverTooLittle) {
    // Half of the text's characters is still enough.
    const auto half = Structure::words("abcde fghij", {{"\u2581abcde", 0, 0.2, 0.5f}});
    EXPECT_EQ(half, (std::vector<Word>{{"abcde", 0, 0.5f}}));
    const auto w = Structure::words("one two three four five six seven", {{"\u2581one", 0, 0.2, 0.5f}});
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[6], (Word{"seven", 0, 1.0f}));
    EXPECT_EQ(Structure::paragraphs(w, 0.5), "one two three four five six seven");
    EXPECT_TRUE(Structure::words("x", {{"\u2581", 0, 0.1, 0.5f}}).empty());
    EXPECT_EQ(Structure::words("a  b", {}), (std::vector<Word>{{"a", 0, 1.0f}, {"b", 0, 1.0f}}));
}

TEST(StructureWords, Paragraphs) {
    struct Case {
        std::vector<Word> words;
        const char* expected;
    };
    const Case cases[] = {
        {{{"Done.", 3, 1}, {"Next", 1.0, 1}}, "Done.\n\nNext"},
        {{{"Done.", 0, 1}, {"Next", 0.99, 1}}, "Done. Next"},
        {{{"so", 0, 1}, {"Then", 5.0, 1}}, "so Then"},
        {{{"?", 0, 1}, {"Yes", 2.0, 1}}, "?\n\nYes"},
        {{{"Alone.", 9, 1}}, "Alone."},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Structure::paragraphs(c.words, 1.0), c.expected);
}

}  // namespace
}  // namespace wendlow
