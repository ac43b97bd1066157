#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "speech/TTS/Shared/SayAsInterpreter.hpp"

namespace ostrel {
namespace {

struct SayAsCase {
    std::string content;
    std::string kind;
    std::optional<std::string> format;
    std::string expected;
};

TEST(SayAsInterpreterTest, SpellOutFormatterGivesHyphenatedCardinals) {
    EXPECT_EQ(SayAsInterpreter::cardinalWords(21), "twenty-one");
    EXPECT_EQ(SayAsInterpreter::cardinalWords(1234), "one thousand two hundred thirty-four");
    EXPECT_EQ(SayAsInterpreter::cardinalWords(-5), "minus five");
}

TEST(SayAsInterpreterTest, KindsReadAsEnglishWords) {
    const std::vector<SayAsCase> cases{
        {"ABC", "characters", {}, "A B C"},
        {"A B", "spell-out", {}, "A   B"},
        {"", "characters", {}, ""},
        {"1,234", "cardinal", {}, "one thousand two hundred thirty-four"},
        {"-5", "number", {}, "minus five"},
        {"21", "Cardinal ", {}, "twenty-one"},
        {"5-3", "cardinal", {}, "5-3"},
        {"1234567890123456789012345", "cardinal", {}, "1234567890123456789012345"},
        // Decimals read with their point, not run together.
        {"3.7", "cardinal", {}, "three point seven"},
        {"1,234.05", "cardinal", {}, "one thousand two hundred thirty-four point zero five"},
        {"-3.7", "cardinal", {}, "minus three point seven"},
        {"+2.5", "cardinal", {}, "two point five"},
        {" $5 ", "money", {}, " $5 "},
        {"22", "ordinal", {}, "twenty-second"},
        {"30", "ordinal", {}, "thirtieth"},
        {"111", "ordinal", {}, "one hundred eleventh"},
        {"112", "ordinal", {}, "one hundred twelfth"},
        {"113", "ordinal", {}, "one hundred thirteenth"},
        {"0", "ordinal", {}, "zeroth"},
        {"24", "ordinal", {}, "twenty-fourth"},
        {"100", "ordinal", {}, "one hundredth"},
        {"3", "ordinal", {}, "third"},
        {"2024", "year", {}, "twenty twenty-four"},
        {"2000", "year", {}, "two thousand"},
        {"1000", "year", {}, "ten hundred"},
        {"1900", "year", {}, "nineteen hundred"},
        {"1905", "year", {}, "nineteen oh five"},
        {"2005", "year", {}, "two thousand five"},
        {"2001", "year", {}, "two thousand one"},
        {"2009", "year", {}, "two thousand nine"},
        {"9999", "year", {}, "ninety-nine ninety-nine"},  // the last year read in two halves
        {"10000", "year", {}, "ten thousand"},
        {"2010", "year", {}, "twenty ten"},
        {"999", "year", {}, "nine hundred ninety-nine"},
        {"year 1066", "year", {}, "ten sixty-six"},
        {" abc ", "year", {}, " abc "},
        {"555-0100", "telephone", {}, "five five five zero one zero zero"},
        {"555-0100", "digits", {}, "five five five zero one zero zero"},
        {"abc", "digits", {}, ""},
        {"12/25/2024", "date", {}, "December twenty-fifth twenty twenty-four"},
        {"12/25/2024", "date", "DMY", "12/25/2024"},
        {"25/12/2024", "date", "dmy", "twenty-fifth December twenty twenty-four"},
        {"2024-12-25", "date", "ymd", "twenty twenty-four December twenty-fifth"},
        {"12/25/2024", "date", "xyz", "December twenty-fifth twenty twenty-four"},
        {"7/4", "date", "md", "July fourth"},
        {"4/7", "date", "dm", "fourth July"},
        {"3", "date", "m", "March"},
        {"12/25", "date", {}, "12/25"},
        {"no date", "date", {}, "no date"},
        {"3:30", "time", {}, "three thirty"},
        {"3:05", "time", {}, "three oh five"},
        {"12:00", "time", {}, "twelve o'clock"},
        {"14:45:10", "time", {}, "fourteen forty-five"},
        {"3:", "time", {}, "3:"},
        {"5'30\"", "time", {}, "five minutes thirty seconds"},
        {"1'1\"", "time", {}, "one minute one second"},
        {"2'", "time", {}, "two minutes"},
        {"45\"", "time", {}, "forty-five seconds"},
        {"noon", "time", {}, "noon"},
        {"1 1/2", "fraction", {}, "one and one half"},
        {"1+1/2", "fraction", {}, "one and one half"},
        {"1/2", "fraction", {}, "one half"},
        {"3/2", "fraction", {}, "three halves"},
        {"1/4", "fraction", {}, "one quarter"},
        {"0/4", "fraction", {}, "zero quarters"},
        {"2/3", "fraction", {}, "two thirds"},
        {"5/8", "fraction", {}, "five eighths"},
        {"1/3", "fraction", {}, "one third"},
        {"3/0", "fraction", {}, "3/0"},
        // n/1 has no ordinal reading.
        {"1/1", "fraction", {}, "one over one"},
        {"5/1", "fraction", {}, "five over one"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SayAsInterpreter::interpret(c.content, c.kind, c.format), c.expected)
            << c.kind << " «" << c.content << "»";
}

TEST(SayAsInterpreterTest, WholeNumbersReadOnlyAsAsciiDigitsWithOptionalSign) {
    EXPECT_EQ(SayAsInterpreter::readWholeNumber("+42"), 42);
    EXPECT_EQ(SayAsInterpreter::readWholeNumber("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(SayAsInterpreter::readWholeNumber("9223372036854775808"), std::nullopt);
    EXPECT_EQ(SayAsInterpreter::readWholeNumber("-"), std::nullopt);
    EXPECT_EQ(SayAsInterpreter::readWholeNumber(""), std::nullopt);
    EXPECT_EQ(SayAsInterpreter::readWholeNumber("\u0663"), std::nullopt);
    EXPECT_EQ(SayAsInterpreter::readWholeNumber("1 2"), std::nullopt);
}

}  // namespace
}  // namespace ostrel
