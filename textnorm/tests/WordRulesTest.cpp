#include <gtest/gtest.h>

#include "Cases.hpp"
#include "itn/en/whitelist.hpp"

using namespace lexnorm::itn::en;
using lexnorm::testing::Case;
using lexnorm::testing::kNone;
using lexnorm::testing::shown;

TEST(Whitelist, Phrases) {
    const Case cases[] = {
        {"doctor", "dr."},
        {"Doctor Smith", "Dr. Smith"},
        {"Misses Smith", "Mrs. Smith"},
        {"mister Jones", "mr. Jones"},
        {"saint", "st."},
        {"For example", "E.g."},
        {"for  example", "e.g."},
        {"r t x", "RTX"},
        {"the r t x card", kNone},
        {"R T X", "RTX"},
        {"s and p five hundred", "S&P 500"},
        {"twenty four seven", "24/7"},
        {"a quiet afternoon", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(whitelist::parse(c.input)), c.expected) << c.input;
}

// A phrase is only ever a whole span of whole words, and a title only stands before a name:
// a word that holds a phrase, a title used as a word, or a phrase inside a longer span gives
// nothing (the sentence search finds the phrase's own span).
TEST(Whitelist, NeverPartOfAWordNorAWordInAPhrase) {
    const Case cases[] = {
        {"the doctors", kNone},
        {"dismisses", kNone},
        {"saints", kNone},
        {"she misses him", kNone},
        {"misses two", kNone},
        {"doctor smith", kNone},
        {"the doctor and the doctor", kNone},
        {"mister and misses smith", kNone},
        {"s and p five hundred index", kNone},
        {"he paid for example twenty dollars", kNone},
        {"\xC4\xB0stanbul doctor", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(whitelist::parse(c.input)), c.expected) << c.input;
}

TEST(Punctuation, Names) {
    const Case cases[] = {
        {"Question Mark", "?"}, {"  comma  ", ","},  {"ellipsis", "..."},  {"commas", kNone},
        {"a comma", kNone},     {"back slash", "\\"}, {"at sign", "@"},     {"open brace", "{"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(punctuation::parse(c.input)), c.expected) << c.input;
}

TEST(WordRule, LettersAndNumbers) {
    const Case cases[] = {
        {"b two", "b2"},   {"A B seven", "AB7"}, {"x twenty", "x20"}, {"b twenty one", kNone},
        {"twenty one,", "21,"}, {"five.", "5."}, {"zero.", "zero."},  {",", kNone},
        {"ab two", kNone},
        // only an ASCII letter is spelled: a digit or a mark before the number is no letter
        {"# two", kNone}, {"1 two", kNone}, {"{ two", kNone},
        // a number before any ASCII mark keeps the mark
        {"twenty one?", "21?"}, {"twenty one:", "21:"}, {"twenty one@", "21@"},
        {"twenty one]", "21]"}, {"twenty one`", "21`"}, {"twenty one~", "21~"},
        {"twenty one{", "21{"}, {"twenty one/", "21/"}, {"twenty one!", "21!"},
        // a scale word after a letter is a number with its article, never a code
        {"a hundred", kNone}, {"a thousand", kNone}, {"b Hundred", kNone}, {"a million", kNone},
        {"a four", "a4"}, {"z two", "z2"}, {"Z two", "Z2"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(word::parse(c.input)), c.expected) << c.input;
}
