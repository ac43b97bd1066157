#include <gtest/gtest.h>

#include <string>

#include "Cases.hpp"
#include "itn/en/cardinal.hpp"

using namespace lexnorm::itn::en;
using lexnorm::testing::Case;
using lexnorm::testing::kNone;
using lexnorm::testing::shown;

namespace {

std::string standard(const char* t) {
    auto v = cardinal::words_to_number(t);
    return v ? lexnorm::text::decimal(*v) : kNone;
}

std::string aviation(const char* t) {
    auto v = cardinal::words_to_number_aviation(t);
    return v ? lexnorm::text::decimal(*v) : kNone;
}

}  // namespace

TEST(Cardinal, StandardReading) {
    const Case cases[] = {
        {"one hundred and five", "105"},
        {"a hundred", "100"},
        {"hundred", "100"},
        {"a thousand", "1000"},
        {"eleven hundred", "1100"},
        {"ninety nine hundred", "9900"},
        {"twelve hundred thirty four", "1234"},
        {"one million two hundred thousand", "1200000"},
        {"three lakh", "300000"},
        {"two crore", "20000000"},
        {"oh five", "5"},
        {"oh", kNone},
        {"zero", "0"},
        {"twenty hundred", "2000"},
        {"nineteen hundred oh five", "1905"},
        {"nineteen hundred one two", "1912"},
        {"zero zero seven", "7"},
        {"Twenty One", "21"},
        {"five apples", kNone},
        {"", kNone},
        {"and", kNone},
        {"three hundred twenty five", "325"},
        {"five hundred thousand", "500000"},
        {"one thousand two hundred", "1200"},
        {"two thousand and twenty", "2020"},
        // A scale after a higher one, or two scales in a row, are no number.
        {"one thousand two million", kNone},
        {"one million thousand", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(standard(c.input), c.expected) << c.input;
}

// "a" and "and" belong to a number only as in "a hundred" and "two hundred and five"; next
// to a number they are words of their own. Words that cannot follow one another in one
// number are separate numbers, never a sum.
// Each number word alone, and each ordinal word, has its own value.
TEST(Cardinal, EveryNumberWordAlone) {
    const char* const ones[] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                                "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                                "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
    const char* const tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    const char* const ordinalOnes[] = {"zeroth",     "first",      "second",     "third",      "fourth",
                                       "fifth",      "sixth",      "seventh",    "eighth",     "ninth",
                                       "tenth",      "eleventh",   "twelfth",    "thirteenth", "fourteenth",
                                       "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth"};
    const char* const suffix[] = {"th", "st", "nd", "rd", "th", "th", "th", "th", "th", "th"};
    for (int v = 0; v < 20; ++v) {
        EXPECT_EQ(standard(ones[v]), std::to_string(v)) << ones[v];
        const std::string ordinal = std::to_string(v) + (v >= 10 && v <= 19 ? "th" : suffix[v]);
        EXPECT_EQ(shown(ordinal::parse(ordinalOnes[v])), ordinal) << ordinalOnes[v];
    }
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(standard(tens[k]), std::to_string(20 + 10 * k)) << tens[k];
        const std::string seven = std::string(tens[k]) + " seven";
        EXPECT_EQ(standard(seven.c_str()), std::to_string(27 + 10 * k)) << seven;
    }
    EXPECT_EQ(shown(ordinal::parse("millionth")), "1000000th");
    EXPECT_EQ(shown(ordinal::parse("billionth")), "1000000000th");
}

TEST(Cardinal, ReadsOneNumberOnly) {
    const Case cases[] = {
        {"two a", kNone},          {"a two", kNone},           {"two hundred and", kNone},
        {"and five", kNone},       {"twenty and five", kNone}, {"a hundred a", kNone},
        {"twenty twenty", kNone},  {"ten thirty", kNone},      {"twenty four seven", kNone},
        {"nineteen eighty four", kNone}, {"five fifteen", kNone}, {"thirty twenty", kNone},
        {"one hundred hundred", kNone},  {"thousand million", kNone}, {"two zero", "20"},
    };
    for (const auto& c : cases) EXPECT_EQ(standard(c.input), c.expected) << c.input;
}

TEST(Cardinal, AviationReading) {
    const Case cases[] = {
        {"one two three", "123"}, {"one twenty one", "121"},       {"twenty twenty", "2020"},
        {"nineteen eighty four", "1984"}, {"twenty zero five", "2005"}, {"two thousand twenty", "2020"},
        {"seven", "7"},          {"twenty", "20"},                 {"blue sky", kNone},
        {"", kNone},             {"and", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(aviation(c.input), c.expected) << c.input;
}

TEST(Cardinal, ParseWithReading) {
    const Case cases[] = {
        {"zero", "zero"},          {"Twelve", "Twelve"},          {"twelve", "12"},
        {"negative three", "-3"},  {"minus zero", "-0"},          {"minus five thousand", "-5000"},
        {"  forty two  ", "42"},   {"TWELVE", "TWELVE"},          {"hello", kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(cardinal::parse_with_reading(c.input, cardinal::words_to_number)), c.expected) << c.input;
}

TEST(Ordinal, Parse) {
    const Case cases[] = {
        {"first", "1st"},           {"eleventh", "11th"},         {"twenty second", "22nd"},
        {"thirty third", "33rd"},   {"one hundred twelfth", "112th"}, {"one hundredth", "100th"},
        {"two thousandth", "2000th"}, {"zeroth", "0th"},          {"the second", kNone},
        {"first place", kNone},     {"one hundred eleventh", "111th"}, {"", kNone},
        // Each tens ordinal has its own value.
        {"sixth", "6th"},           {"ninth", "9th"},             {"tenth", "10th"},
        {"twelfth", "12th"},        {"nineteenth", "19th"},
        {"twentieth", "20th"},      {"thirtieth", "30th"},        {"fortieth", "40th"},
        {"fiftieth", "50th"},       {"sixtieth", "60th"},         {"seventieth", "70th"},
        {"eightieth", "80th"},      {"ninetieth", "90th"},
        // the ordinal word fills only the places the words before it leave empty
        {"one second", kNone},      {"five third", kNone},        {"twenty one thirtieth", kNone},
        {"five tenth", kNone},      {"one hundred two twelfth", kNone}, {"one hundred twentieth", "120th"},
        {"one thousand twentieth", "1020th"}, {"one hundred first", "101st"}, {"twenty zeroth", "20th"},
        {"three millionth", "3000000th"}, {"twenty ninth", "29th"}, {"twenty tenth", kNone},
        {"one hundred tenth", "110th"},
        // "and" after a scale word belongs to the ordinal; anywhere else it is a word of its own
        {"one hundred and first", "101st"}, {"two thousand and second", "2002nd"},
        {"a hundred and twelfth", "112th"}, {"one million and third", "1000003rd"},
        {"hundred and first", "101st"}, {"and first", kNone},       {"one and first", kNone},     {"twenty and first", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(ordinal::parse(c.input)), c.expected) << c.input;
}

// Sums and products are checked: readings beyond the 128-bit range give nothing,
// never a wrapped value.
TEST(Cardinal, HugeNumbersAreCheckedNotWrapped) {
    std::string forty_nines;
    for (int k = 0; k < 40; ++k) forty_nines += "nine ";
    EXPECT_EQ(standard(forty_nines.c_str()), kNone);
    EXPECT_EQ(aviation(forty_nines.c_str()), kNone);

    // 38 nines fit (the 128-bit maximum has 39 digits); 39 nines do not.
    std::string fits, too_big;
    for (int k = 0; k < 38; ++k) fits += "nine ";
    too_big = fits + "nine nine";
    EXPECT_EQ(standard(fits.c_str()), std::string(38, '9'));
    EXPECT_EQ(standard(too_big.c_str()), kNone);

    // Scale words follow one another only falling, so a scale word said again is no
    // number, whatever it would add up to; the largest numbers that can be said fit.
    std::string scales = "nine hundred ninety nine";
    for (int k = 0; k < 8; ++k) scales += " sextillion";
    EXPECT_EQ(standard(scales.c_str()), kNone);
    std::string product = "one", too_large = "one";
    for (int k = 0; k < 8; ++k) product += " hundred";
    for (int k = 0; k < 9; ++k) too_large += " hundred";
    EXPECT_EQ(standard((product + " sextillion").c_str()), kNone);
    EXPECT_EQ(standard((too_large + " sextillion").c_str()), kNone);
    EXPECT_EQ(standard("nine hundred ninety nine sextillion nine hundred quintillion"), "9999" + std::string(20, '0'));
    EXPECT_EQ(standard("five sextillion"), "5000000000000000000000");
    std::string many_hundreds = "one";
    for (int k = 0; k < 40; ++k) many_hundreds += " hundred";
    EXPECT_EQ(standard(many_hundreds.c_str()), kNone);

    // Aviation groups that make too long a digit string.
    std::string groups;
    for (int k = 0; k < 25; ++k) groups += "ninety nine ";
    EXPECT_EQ(aviation(groups.c_str()), kNone);

    // The ordinal parser works in 64 bits: beyond it there is no ordinal.
    EXPECT_EQ(shown(ordinal::parse("five sextillion first")), kNone);
    EXPECT_EQ(shown(ordinal::parse("ten billion billionth")), kNone);
    EXPECT_EQ(shown(ordinal::parse("nine billion billionth")), "9000000000000000000th");
}

// Each "nineteen hundred" pair nests a reading of the rest; past a fixed depth the
// reading has no value instead of exhausting the stack.
TEST(Cardinal, DeepHundredChainsAreBounded) {
    std::string chain;
    for (int k = 0; k < 60; ++k) chain += "nineteen hundred ";
    EXPECT_EQ(standard(chain.c_str()), std::to_string(1900 * 60));
    std::string deep;
    for (int k = 0; k < 3000; ++k) deep += "nineteen hundred ";
    EXPECT_EQ(standard(deep.c_str()), kNone);
}
