#include <gtest/gtest.h>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"

namespace ostrel {
namespace {

using R = VocabularyRescorer;
using Range = R::IndexRange;
using Ranges = std::vector<std::optional<Range>>;

TEST(RescorerText, NormalisationForSimilarity) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  Hello,   World! ", "hello world"}, {"AT&T", "att"}, {"", ""}, {"!!!", ""}, {"Node.js", "nodejs"},
        {"A++", "a"}, {"rock & roll", "rock roll"}, {"O'Neil", "o'neil"}, {"e-mail", "e-mail"},
        {"two\r\nwords", "two words"}, {"caf\u00e9\u00a0bar", "caf\u00e9bar"}, {"\tx\ty", "x y"}, {"K8s", "k8s"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(R::normalizeForSimilarity(in), out) << in;
}

TEST(RescorerText, SimilarityAndCapitalisation) {
    EXPECT_FLOAT_EQ(R::stringSimilarity("", ""), 1.0f);
    EXPECT_FLOAT_EQ(R::stringSimilarity("abc", ""), 0.0f);
    EXPECT_FLOAT_EQ(R::stringSimilarity("ABC", "abc"), 1.0f);
    EXPECT_NEAR(R::stringSimilarity("dock", "docker"), 1 - 2.0f / 6, 1e-6);
    EXPECT_FLOAT_EQ(R::stringSimilarity("Jason", "json"), 0.8f);
    EXPECT_FLOAT_EQ(R::stringSimilarity("cafe\u0301", "caf\u00e9"), 1.0f);

    struct Cap {
        std::string original, replacement, expected;
    };
    const std::vector<Cap> caps{{"Dock", "docker", "Docker"}, {"dock", "docker", "docker"}, {"", "docker", "docker"},
                                {"Dock", "iPhone", "IPhone"}, {"dock", "Kubernetes", "Kubernetes"},
                                {"\u00c9cole", "\u00e9t\u00e9", "\u00c9t\u00e9"}, {"Stra\u00dfe", "\u00dfx", "SSx"},
                                {"1st", "docker", "docker"}};
    for (const auto& c : caps) EXPECT_EQ(R::preserveCapitalization(c.original, c.replacement), c.expected) << c.original;
}

TEST(RescorerText, FormsOfATerm) {
    const auto forms = R::normalizedForms("Node.js", {"nodejs", "node js"});
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0], (R::NormalizedForm{"nodejs", 1, std::nullopt}));
    EXPECT_EQ(forms[1], (R::NormalizedForm{"node js", 2, std::string("node js")}));
    EXPECT_TRUE(R::normalizedForms("!!!", {""}).empty());
    // Every word counts, one letter long ones too.
    for (const auto& [text, words] : {std::pair<std::string, int>{"Team A B", 3}, {"x y", 2}, {"Plan B", 2}, {"A", 1}}) {
        const auto one = R::normalizedForms(text, {});
        ASSERT_EQ(one.size(), 1u) << text;
        EXPECT_EQ(one[0].wordCount, words) << text;
    }
}

TEST(RescorerText, WordTimingsFromTokens) {
    const std::vector<TokenTiming> tokens{{"\u2581Ku", 1, 0.0, 0.2, 1}, {"ber", 2, 0.2, 0.4, 1}, {"<blank>", 3, 0.4, 0.5, 1},
                                          {"netes", 4, 0.5, 0.7, 1}, {"\u2581rocks", 5, 0.8, 1.0, 1}};
    EXPECT_EQ(R::buildWordTimings(tokens),
              (std::vector<R::WordTiming>{{"Kubernetes", 0.0, 0.7, std::nullopt}, {"rocks", 0.8, 1.0, Range{4, 5}}}));
    // A first token without the mark starts a word; a bare mark starts an empty word that the
    // next token replaces.
    const std::vector<TokenTiming> odd{{"we", 1, 0.0, 0.1, 1}, {"\u2581", 2, 0.1, 0.2, 1}, {"go", 3, 0.3, 0.4, 1},
                                       {" on", 4, 0.5, 0.6, 1}};
    EXPECT_EQ(R::buildWordTimings(odd), (std::vector<R::WordTiming>{{"we", 0.0, 0.1, Range{0, 1}},
                                                                     {"go", 0.3, 0.4, Range{2, 3}},
                                                                     {"on", 0.5, 0.6, Range{3, 4}}}));
    EXPECT_TRUE(isWordBoundary(" x") && isWordBoundary("\u2581x") && !isWordBoundary("x"));
    EXPECT_EQ(stripWordBoundaryPrefix("\u2581x"), "x");
}

TEST(RescorerText, WordsAlignedToBytesOfTheTranscript) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
        Ranges expected;
    };
    const std::vector<Case> cases{
        {"Hello world", {"hello", "world"}, {std::nullopt, std::nullopt}},
        {"hello, world.", {"hello,", "world."}, {Range{0, 5}, Range{7, 12}}},
        {"the the", {"the"}, {std::nullopt}},
        {"the cat", {"cat"}, {std::nullopt}},    // letters before the first word
        {"hello world", {"hello"}, {std::nullopt}},  // letters after the last
        {"cat, the dog", {"cat,", "dog"}, {std::nullopt, std::nullopt}},  // letters between
        {"- cat -", {"cat"}, {Range{2, 5}}},
        {"the the", {"the", "the"}, {Range{0, 3}, Range{4, 7}}},
        {"\u201CHello\u201D", {"\u201CHello\u201D"}, {Range{3, 8}}},
        {"Hello?", {"Hello?"}, {std::nullopt}},
        {"A+", {"A+"}, {Range{0, 2}}},
        {"caf\u00e9 ok", {"caf\u00e9", "ok"}, {Range{0, 5}, Range{6, 8}}},
        {"x", {""}, {std::nullopt}},
        {"anything", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(R::alignBaseWordsToUTF8Ranges(c.text, c.words), c.expected) << c.text;
    EXPECT_EQ(R::substring("caf\u00e9", {0, 3}), std::string("caf"));
    EXPECT_EQ(R::substring("caf\u00e9", {0, 4}), std::nullopt);  // inside the two-byte letter
    EXPECT_EQ(R::substring("abc", {2, 1}), std::nullopt);
    EXPECT_EQ(R::substring("abc", {0, 4}), std::nullopt);
    EXPECT_EQ(R::substring("abc", {-1, 2}), std::nullopt);
}

}  // namespace
}  // namespace ostrel
