#include "app/Text/Vocabulary.hpp"

#include "TextFixture.hpp"
#include "app/Text/TextTools.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

std::vector<std::string> chars(const std::string& s) {
    std::vector<std::string> out;
    for (char c : s) out.emplace_back(1, c);
    return out;
}

class VocabularyTest : public ::testing::Test {
protected:
    void SetUp() override { test::useFixtureWords(); }
};

// A character is upper-case when it is one code point with the Uppercase property (the
// double-struck capitals have no lower-case form), or when upper-casing keeps it and
// lower-casing changes it (a capital and its combining accent).
TEST_F(VocabularyTest, UpperCaseCharactersByPropertyOrByTheirCaseMappings) {
    const std::pair<const char*, bool> cases[] = {
        {"A", true},         {"a", false},        {"1", false},       {"\u00C9", true},     {"E\u0301", true},
        {"\u2102", true},   {"\u211D", true},   {"\u03D2", true},  {"\u00E9", false},    {"\u01C5", false},
        {"\U0001D400", true},
    };
    for (const auto& [ch, upper] : cases) EXPECT_EQ(text::isUpperChar(text::u(ch)), upper) << ch;
}

TEST_F(VocabularyTest, PhoneticKeysAndSkeletons) {
    const std::pair<const char*, const char*> keys[] = {
        {"Kubernetes", "kubernetes"}, {"phone", "fon"},   {"quick", "kik"},         {"sheep", "xip"},
        {"Zoe", "soe"},               {"coffee", "kofi"}, {"Worcestershire", "vorkesterxir"}, {"jayson", "jaison"},
        {"node.js", "nodejs"},
    };
    for (const auto& [in, out] : keys) EXPECT_EQ(Vocabulary::phonetic(in), out) << in;
    EXPECT_EQ(Vocabulary::skeleton("kubernetes"), "kbrnts");
    EXPECT_EQ(Vocabulary::skeleton("bab"), "b");
    EXPECT_EQ(Vocabulary::skeleton("vaiolin"), "vln");
    EXPECT_EQ(Vocabulary::skeleton("kofi"), "kf");
    // Letters are whole characters: the dot of a lower-cased "\u0130" stays on its "i".
    EXPECT_EQ(Vocabulary::letters("\u0130stanbul 2024!"), "i\u0307stanbul2024");
    EXPECT_EQ(Vocabulary::letters("Caf\u00E9-Bar"), "caf\u00E9bar");
    // Text beyond plain letters (a combining accent) is read grapheme by grapheme, vowels dropped the same.
    EXPECT_EQ(Vocabulary::skeleton("violi\u0301n"), "vli\u0301n");
}

TEST_F(VocabularyTest, EditDistanceTakesTranspositionsAtTheDiagonal) {
    EXPECT_EQ(Vocabulary::levenshtein(chars("ab"), chars("ba")), 1);
    EXPECT_EQ(Vocabulary::levenshtein(chars("flaw"), chars("lawn")), 2);
    EXPECT_EQ(Vocabulary::levenshtein(chars("aaba"), chars("abab")), 1);
    EXPECT_EQ(Vocabulary::levenshtein(chars(""), chars("abc")), 3);
    EXPECT_EQ(Vocabulary::levenshtein(chars("ab"), chars("xyab")), 2);
    EXPECT_DOUBLE_EQ(Vocabulary::similarity("", ""), 1.0);
}

TEST_F(VocabularyTest, SimilarityTest) {
    EXPECT_TRUE(Vocabulary::matches("jaison", "jason", Vocabulary::skeleton("jason")));
    EXPECT_FALSE(Vocabulary::matches("jaso", "jason", Vocabulary::skeleton("jason")));  // short prefix
    EXPECT_TRUE(Vocabulary::matches("ab", "ab", ""));
    EXPECT_FALSE(Vocabulary::matches("kab", "jab", "jb"));
    // A candidate of 0.6 the term's length is out of the band, however alike its consonants.
    EXPECT_FALSE(Vocabulary::matches("kbrnts", "kubernetes", Vocabulary::skeleton("kubernetes")));
    // At the other end a candidate 1.5 times as long is out too; 1.4 times is in.
    EXPECT_FALSE(Vocabulary::matches("kuubeerneeteees", "kubernetes", Vocabulary::skeleton("kubernetes")));
    EXPECT_TRUE(Vocabulary::matches("kuubeerneetees", "kubernetes", Vocabulary::skeleton("kubernetes")));
    EXPECT_FALSE(Vocabulary::matches("", "a", ""));
    // Between 0.55 and the threshold the consonant skeletons decide: "kbrnts" is "kbrnts",
    // "kbrsts" is only 0.83 of it.
    EXPECT_TRUE(Vocabulary::matches("kabarnatas", "kubernetes", Vocabulary::skeleton("kubernetes")));
    EXPECT_FALSE(Vocabulary::matches("kuberstats", "kubernetes", Vocabulary::skeleton("kubernetes")));
    EXPECT_EQ(Vocabulary::apply({"Kubernetes"}, "we run kuberstats"), "we run kuberstats");
}

// An all-capital word matches a term with its skeleton only through a vowel it shares with the
// term's key; its consonants alone are not enough.
TEST_F(VocabularyTest, AnAcronymMatchesThroughASharedVowel) {
    EXPECT_TRUE(Vocabulary::looseMatch("NSA", "xnasa", Vocabulary::skeleton("nsa")));
    EXPECT_FALSE(Vocabulary::looseMatch("NPM", "xnpm", Vocabulary::skeleton("npm")));
    EXPECT_FALSE(Vocabulary::looseMatch("NSA", "xnsu", Vocabulary::skeleton("nsa")));
    // Five capitals are still an acronym, six are not.
    EXPECT_TRUE(Vocabulary::looseMatch("XBERT", "exbert", Vocabulary::skeleton("exbert")));
    EXPECT_FALSE(Vocabulary::looseMatch("XBERTS", "exberts", Vocabulary::skeleton("exberts")));
}

// The loose match leaves English words and single characters alone.
TEST_F(VocabularyTest, NoLooseMatchForAnEnglishWordOrOneCharacter) {
    EXPECT_TRUE(Vocabulary::looseMatch("Bictor", "viktor", Vocabulary::skeleton("viktor")));
    EXPECT_TRUE(Vocabulary::looseMatch("NSA", "xnasa", Vocabulary::skeleton("nsa")));
    English::use(English::WordList::of({"nsa", "bictor"}));
    EXPECT_FALSE(Vocabulary::looseMatch("NSA", "xnasa", Vocabulary::skeleton("nsa")));
    EXPECT_FALSE(Vocabulary::looseMatch("Bictor", "viktor", Vocabulary::skeleton("viktor")));
    EXPECT_FALSE(Vocabulary::looseMatch("V", "b", Vocabulary::skeleton("b")));
}

// A term with a dot aligns only with a window that holds a dot, with the same tail.
TEST_F(VocabularyTest, ADottedTermNeedsADotInTheWindow) {
    using W = Vocabulary::Word;
    EXPECT_TRUE(Vocabulary::addressAligns({W{"", "node", "."}, W{"", "js", ""}}, "node.js"));
    EXPECT_FALSE(Vocabulary::addressAligns({W{"", "node", ""}, W{"", "js", ""}}, "node.js"));
    EXPECT_FALSE(Vocabulary::addressAligns({W{"", "nodejs", ""}}, "node.js"));
    EXPECT_TRUE(Vocabulary::addressAligns({W{"", "nodejs", ""}}, "nodejs"));
}

TEST_F(VocabularyTest, SpelledDigitsAndTokens) {
    const std::pair<const char*, const char*> cases[] = {
        {"3", "three"}, {"205", "twohundredfive"}, {"42", "fortytwo"}, {"007", "seven"}, {"1000", "1000"},
        {"a12b", "atwelveb"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Vocabulary::spellDigits(in), out) << in;
    const auto words = Vocabulary::tokenize("(\"hello,\" world\u2026 ");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], (Vocabulary::Word{"(\"", "hello", ",\""}));
    EXPECT_EQ(words[1], (Vocabulary::Word{"", "world", "\u2026"}));
}

TEST_F(VocabularyTest, DictionaryMatching) {
    struct Case {
        std::vector<std::string> terms;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {{"Jason"}, "I met jay son today.", "I met Jason today."},
        {{"Kubernetes"}, "we use cooper netties", "we use Kubernetes"},
        {{"Studio Nine"}, "open studio 9 now", "open Studio Nine now"},
        {{"Studio\u00A0Nine"}, "open studio nine now", "open Studio\u00A0Nine now"},  // typed with a no-break space
        {{"Web3"}, "I like web three", "I like web three"},
        {{"Studio Nine"}, "open studio 5 now", "open studio 5 now"},  // spelled digits must sound the same
        {{"Siobhan Okafor"}, "Ask Okafur today", "Ask Okafor today"},
        {{"Siobhan Okafor"}, "Ask okafur today", "Ask okafur today"},
        {{"Siobhan Okafor"}, "Ask OKAFOR today", "Ask OKAFOR today"},  // the part already, in capitals
        {{"node.js"}, "I use node. js daily", "I use node.js daily"},
        {{"tavloo.io"}, "visit tabloo.io.", "visit tavloo.io."},
        {{"Jason"}, "jay.son", "jay.son"},
        {{"Kubernetes"}, "Kubernetes rocks", "Kubernetes rocks"},
        {{"Kubernetes"}, "kubernetes rocks", "Kubernetes rocks"},
        {{"Jason"}, "jay, son", "Jason"},
        {{"Tomato"}, "go to mato", "go Tomato"},  // spelled letter for letter across a small word
        {{"Tulip"}, "go to lip", "go to lip"},  // sounding alike is not enough across a small word
        {{"Hello"}, "  hello   world  \n   \n\nnext", "Hello world\n\n\nnext"},
        // Only the loose match finds these: a b heard for a v, an acronym of the term's consonants.
        {{"Viktor"}, "ask Bictor today", "ask Viktor today"},
        {{"NASA"}, "ask NSA today", "ask NASA today"},
        // Beyond plain letters the edit distance counts whole characters, a swap as one edit.
        {{"\u041C\u043E\u0441\u043A\u0432\u0430"}, "I saw \u041C\u0430\u0441\u043A\u0432\u0430", "I saw \u041C\u043E\u0441\u043A\u0432\u0430"},
        {{"\u041C\u043E\u0441\u043A\u0432\u0430"}, "I saw \u041C\u043E\u043A\u0441\u0432\u0430", "I saw \u041C\u043E\u0441\u043A\u0432\u0430"},
        {{"\u041C\u043E\u0441\u043A\u0432\u0430"}, "I saw \u041C\u0430\u043A\u0441\u0432\u0430", "I saw \u041C\u0430\u043A\u0441\u0432\u0430"},
        // Seven characters with two wrong are below the 0.78 a key of five to seven needs.
        {{"\u0422\u043E\u043B\u0441\u0442\u043E\u0439"}, "I read \u0422\u0430\u043B\u0441\u0442\u0430\u0439", "I read \u0422\u0430\u043B\u0441\u0442\u0430\u0439"},
    };
    for (const auto& c : cases) EXPECT_EQ(Vocabulary::apply(c.terms, c.input), c.expected) << c.input;
}

// A term that sounds like a common word never takes that word's place; the word itself
// spelled as the term (any case) still becomes the term, and so does a mishearing that is
// no English word.
TEST_F(VocabularyTest, ASoundAlikeTermLeavesOrdinaryWordsAlone) {
    English::use(English::WordList::of({"the", "cat", "sat", "on", "mat", "kate", "met", "zoom", "apple"}));
    const std::vector<std::string> kate{"Kate"};
    EXPECT_EQ(Vocabulary::apply(kate, "the cat sat on the mat"), "the cat sat on the mat");
    EXPECT_EQ(Vocabulary::apply(kate, "I met kate"), "I met Kate");
    EXPECT_EQ(Vocabulary::apply(kate, "I met cate"), "I met Kate");
    EXPECT_EQ(Vocabulary::apply({"Zoom"}, "join the zoom call"), "join the Zoom call");
    EXPECT_EQ(Vocabulary::apply({"Apple"}, "I use an apple laptop"), "I use an Apple laptop");
    EXPECT_EQ(Vocabulary::apply({"Jason"}, "I met jay son today."), "I met Jason today.");
}

TEST_F(VocabularyTest, EmptyTermsOrTextComeBackByteForByte) {
    EXPECT_EQ(Vocabulary::apply({}, "  a  b  "), "  a  b  ");
    EXPECT_EQ(Vocabulary::apply({"Jason"}, ""), "");
    EXPECT_EQ(Vocabulary::apply({"Zed"}, "  hello   world  "), "hello world");
}

}  // namespace
}  // namespace wendlow
