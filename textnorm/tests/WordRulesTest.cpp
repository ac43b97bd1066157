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
        {"For example", "E.g."},
        {"the doctors", "the dr.s"},
        {"she misses him", "she mrs. him"},
        {"the doctor and the doctor", "the dr. and the doctor"},
        {"r t x", "RTX"},
        {"the r t x card", kNone},
        {"R T X", "RTX"},
        {"s and p five hundred index", "S&P 500 index"},
        {"mister and misses smith", "mr. and mrs. smith"},
        {"a quiet afternoon", kNone},
        // Lower-casing that changes length: the replaced stretch is found in the original.
        {"\xC4\xB0stanbul doctor", "\xC4\xB0stanbul dr."},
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
    };
    for (const auto& c : cases) EXPECT_EQ(shown(word::parse(c.input)), c.expected) << c.input;
}
