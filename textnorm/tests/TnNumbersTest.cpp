#include "TnCases.hpp"

using namespace lexnorm::tn;
using namespace lexnorm::tn::en;
using tncases::expectTable;

TEST(TnNumberWords, ChunksAndScales) {
    EXPECT_EQ(chunk_to_words(123), "one hundred twenty three");
    EXPECT_EQ(chunk_to_words(40), "forty");
    EXPECT_EQ(chunk_to_words(700), "seven hundred");
    EXPECT_EQ(chunk_to_words(1500), "fifteen hundred");
    EXPECT_EQ(chunk_to_words(19), "nineteen");
    EXPECT_EQ(chunk_to_words(20), "twenty");
    EXPECT_EQ(chunk_to_words(99), "ninety nine");
    EXPECT_EQ(chunk_to_words(110), "one hundred ten");
    EXPECT_EQ(chunk_to_words(1999), "nineteen hundred ninety nine");
    // every scale at its first value, and the value before it
    const std::pair<std::int64_t, const char*> scales[] = {
        {999, "nine hundred ninety nine"}, {1000, "one thousand"},
        {999999, "nine hundred ninety nine thousand nine hundred ninety nine"},
        {1000000000, "one billion"}, {1000000000000, "one trillion"}, {1000000000000000, "one quadrillion"},
        {1000000000000000000, "one quintillion"}, {-1000, "minus one thousand"},
    };
    for (const auto& [n, spoken] : scales) EXPECT_EQ(number_to_words(n), spoken) << n;
    EXPECT_EQ(number_to_words(0), "zero");
    EXPECT_EQ(number_to_words(1000000), "one million");
    EXPECT_EQ(number_to_words(1000001), "one million one");
    EXPECT_EQ(number_to_words(2019), "two thousand nineteen");
    EXPECT_EQ(number_to_words(1234), "one thousand two hundred thirty four");
    EXPECT_EQ(number_to_words(-42), "minus forty two");
    EXPECT_EQ(number_to_words(INT64_MIN),
              "minus nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion "
              "thirty six billion eight hundred fifty four million seven hundred seventy five thousand eight "
              "hundred eight");
}

TEST(TnNumberWords, AndOnlyInTheLastGroup) {
    EXPECT_EQ(number_to_words_and(0), "zero");
    EXPECT_EQ(number_to_words_and(1234), "one thousand two hundred and thirty four");
    EXPECT_EQ(number_to_words_and(101), "one hundred and one");
    EXPECT_EQ(number_to_words_and(100), "one hundred");
    EXPECT_EQ(number_to_words_and(99), "ninety nine");
    EXPECT_EQ(number_to_words_and(199), "one hundred and ninety nine");
    EXPECT_EQ(number_to_words_and(1000), "one thousand");
    EXPECT_EQ(number_to_words_and(1000000000000000000ULL), "one quintillion");
    EXPECT_EQ(number_to_words_and(2019), "two thousand nineteen");
    EXPECT_EQ(number_to_words_and(1000100), "one million one hundred");
    EXPECT_EQ(number_to_words_and(250300), "two hundred fifty thousand three hundred");
    const u128 e18 = 1000000000000000000ULL;
    EXPECT_EQ(number_to_words_and(1500 * e18), "fifteen hundred quintillion");
    EXPECT_FALSE(try_number_to_words_and(2000 * e18).has_value());
    EXPECT_TRUE(try_number_to_words_and(2000 * e18 - 1).has_value());
}

TEST(TnNumberWords, SpellDigitsAndOrdinals) {
    EXPECT_EQ(spell_digits("2-0-5"), "two zero five");
    EXPECT_EQ(spell_digits("abc"), "");
    EXPECT_EQ(ordinal::cardinal_to_ordinal("one hundred twenty one"), "one hundred twenty first");
    EXPECT_EQ(ordinal::cardinal_to_ordinal("zero"), "zeroth");
    EXPECT_EQ(ordinal::cardinal_to_ordinal("two quintillion"), "two quintillionth");
    EXPECT_EQ(ordinal::number_to_ordinal_words(12), "twelfth");
    EXPECT_EQ(ordinal::number_to_ordinal_words(1000000), "one millionth");
    EXPECT_EQ(ordinal::cardinal_to_ordinal(""), "");
    EXPECT_EQ(ordinal::cardinal_to_ordinal("twelve"), "twelfth");
    EXPECT_EQ(ordinal::cardinal_to_ordinal("one quadrillion"), "one quadrillionth");
    EXPECT_EQ(ordinal::cardinal_to_ordinal("five trillion"), "five trillionth");
}

TEST(TnCardinal, WorkedExamples) {
    expectTable(cardinal::parse, {
        {"0", "zero"}, {"5", "five"}, {"-5", "minus five"}, {"-05", "minus five"}, {"-0", "minus zero"},
        {"1234", "one thousand two hundred and thirty four"}, {"12345", "one two three four five"},
        {"12,345", "twelve thousand three hundred and forty five"}, {"1,000,000", "one million"},
        {"007", "zero zero seven"}, {"2,019", "two thousand nineteen"},
        {"1,2,3", "one hundred and twenty three"}, {" 42 ", "forty two"},
        {"+5", nullptr}, {"5a", nullptr}, {"1.5", nullptr}, {",", nullptr}, {"", nullptr}, {"-", nullptr},
        // a comma at either end is not a group's
        {"5,", nullptr}, {",5", nullptr}, {"-5,", nullptr}, {"-,5", nullptr}, {"1,000,", nullptr},
        // 22 digits, grouped: no words exist for it, so it is left as written
        {"2,000,000,000,000,000,000,000", nullptr},
    });
}

TEST(TnOrdinal, WorkedExamples) {
    expectTable(ordinal::parse, {
        {"1st", "first"}, {"2nd", "second"}, {"3rd", "third"}, {"4th", "fourth"}, {"11th", "eleventh"},
        {"21st", "twenty first"}, {"111th", "one hundred eleventh"}, {"100th", "one hundredth"},
        {"12th", "twelfth"}, {"13th", "thirteenth"}, {"113th", "one hundred thirteenth"}, {"23rd", "twenty third"},
        {"1,000th", "one thousandth"}, {"0th", "zeroth"}, {"112th", "one hundred twelfth"}, {"22nd", "twenty second"},
        {"1,001st", "one thousand first"}, {"12nd", "twelve nd"}, {"13rd", "thirteen rd"},
        {"1th", "one th"}, {"11st", "eleven st"}, {"101th", "one zero one th"}, {"100nd", "one zero zero nd"},
        {"99st", "ninety nine st"},
        {"1ST", nullptr}, {"1 st", nullptr}, {"st", nullptr}, {"x", nullptr},
    });
}

TEST(TnDecimal, WorkedExamples) {
    expectTable(decimal::parse, {
        {"1.5", "one point five"}, {"3.14", "three point one four"}, {"0.05", "zero point zero five"},
        {".5", "point five"}, {"-.5", "minus point five"}, {"-2.5", "minus two point five"},
        {"1.5 million", "one point five million"}, {"5billion", "five billion"},
        {"-3 thousand", "minus three thousand"}, {"2.5 K", "two point five K"},
        {"2.5K", nullptr}, {"5 k", nullptr}, {"5", nullptr}, {"1.", nullptr}, {"1.2.3", nullptr},
        {"million", nullptr},
        {"2 quadrillion", "two quadrillion"}, {"1.5 quintillion", "one point five quintillion"},
        {"5 thousand", "five thousand"}, {"3trillion", "three trillion"}, {"-2 billion", "minus two billion"},
        {"5 G", "five G"}, {"1.5 B", "one point five B"}, {"3 T", "three T"}, {"5 M", "five M"}, {"5 X", nullptr},
        {"M", nullptr}, {"K", nullptr}, {"quadrillion", nullptr}, {"5 million5", nullptr},
    });
}

TEST(TnFraction, WorkedExamples) {
    expectTable(fraction::parse, {
        {"1/2", "one half"}, {"3/4", "three quarters"}, {"2/3", "two thirds"}, {"5/8", "five eighths"},
        {"1/10", "one tenth"}, {"3/100", "three one hundredths"}, {"7/1", "seven over one"},
        {"1/3rd", "one third"}, {"0/5", "zero fifths"}, {"1/4", "one quarter"}, {"1 1/4", "one and one quarter"},
        // any ordinal suffix after the denominator's digits is dropped, in either case
        {"1/2nd", "one half"}, {"1/21st", "one twenty first"}, {"3/4TH", "three quarters"}, {"1/2Nd", "one half"},
        // the parts are signed integers
        {"+3/4", "three quarters"}, {"-3/4", "minus three quarters"},
        // a minus sign does not make one part plural
        {"-1/2", "minus one half"}, {"-1/3", "minus one third"}, {"-1/4", "minus one quarter"}, {"-1/5", "minus one fifth"},
        {"-2/5", "minus two fifths"}, {"-1 1/2", "minus one and a half"}, {"3/-5", "three minus fifths"}, {"-/4", nullptr},
        {"1 1/2", "one and a half"}, {"2 3/4", "two and three quarters"}, {"1 1/3", "one and one third"},
        {"1 / 2", "one half"},
        // the parts are read as 64-bit signed integers
        {"9223372036854775807/1", "nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion "
                                  "thirty six billion eight hundred fifty four million seven hundred seventy five thousand eight "
                                  "hundred seven over one"},
        {"-9223372036854775808/1", "minus nine quintillion two hundred twenty three quadrillion three hundred seventy two "
                                   "trillion thirty six billion eight hundred fifty four million seven hundred seventy five "
                                   "thousand eight hundred eight over one"},
        {"9223372036854775808/1", nullptr}, {"-9223372036854775809/1", nullptr}, {"1/9223372036854775808", nullptr}, {"about 1/2", nullptr}, {"1/", nullptr}, {"/2", nullptr}, {"12", nullptr},
    });
}
