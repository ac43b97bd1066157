#include <gtest/gtest.h>

#include "Cases.hpp"
#include "itn/en/date_time.hpp"

using namespace lexnorm::itn::en;
using lexnorm::testing::Case;
using lexnorm::testing::kNone;
using lexnorm::testing::shown;

TEST(Date, Parse) {
    const Case cases[] = {
        {"first quarter of twenty twenty one", "Q1 2021"},
        {"fourth quarter of two thousand", "Q4 2000"},
        {"first quarter of", kNone},
        {"nineteen ninety nine b c", "1999BC"},
        {"five hundred a d", "500AD"},
        {"forty four b c", "44BC"},
        {"ninety nine b c", "99BC"},
        {"twenty one a d", "21AD"},
        {"ten sixty six a d", "1066AD"},
        {"twenty twenty a d", "2020AD"},
        {"one ninety nine b c", "199BC"},
        // two words say the hundreds and the rest, each of them one or two digits
        {"nineteen one hundred b c", kNone},
        {"one hundred ninety nine b c", "199BC"},
        {"nineties", "90s"},
        {"nineteen nineties", "1990s"},
        {"twenty twenties", "2020s"},
        {"twenty one twenties", "2120s"},
        // Every century word has its own value.
        {"ten eighties", "1080s"},
        {"eleven forties", "1140s"},
        {"twelve thirties", "1230s"},
        {"thirteen fifties", "1350s"},
        {"fourteen nineties", "1490s"},
        {"fifteen twenties", "1520s"},
        {"sixteen sixties", "1660s"},
        {"seventeen seventies", "1770s"},
        {"eighteen forties", "1840s"},
        {"the nineties", kNone},
        {"the fifth of May twenty twenty", "5 May 2020"},
        {"the fifth of may", "5 may"},
        {"the fifth of maybe", kNone},
        {"january twenty twenty", "january 2020"},
        {"march three twenty twenty", "march 3 2020"},
        {"may twenty fifth twenty twenty", "may 25 2020"},
        {"june thirty first", "june 31"},
        {"june thirty two", kNone},
        {"may twenty", "may 20"},
        {"may fifth", "may 5"},
        {"nineteen eighty", "1980"},
        {"twenty ten", "2010"},
        {"twenty twenty one", "2021"},
        {"twenty twenty", "2020"},
        {"twenty thirty", "2030"},
        {"twenty forty", "2040"},
        {"twenty ninety", "2090"},
        {"thirty twenty", kNone},
        {"ten ten", kNone},
        {"two thousand and five", "2005"},
        {"twenty", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(date::parse(c.input)), c.expected) << c.input;
}

TEST(Date, YearNumber) {
    struct Y {
        const char* text;
        std::optional<std::int64_t> year;
    };
    const Y cases[] = {
        {"nineteen ninety nine", 1999}, {"nineteen oh five", 1905}, {"nineteen o five", 1905},
        {"nineteen five", 1905},        {"twenty twenty", 2020},    {"twenty ten", 2010},
        {"nineteen hundred", 1900},     {"two thousand and five", 2005}, {"two thousand", 2000},
        {"twenty", std::nullopt},       {"nineteen oh blue", std::nullopt}, {"ten thousand", std::nullopt},
        {"nine thousand nine hundred ninety nine", 9999}, {"ninety nine", std::nullopt},
        {"fourteen ninety two", 1492},
        // every century word of a year has its own hundreds
        {"eleven oh one", 1101}, {"twelve fifteen", 1215}, {"thirteen oh nine", 1309},
        {"fifteen twenty", 1520}, {"sixteen sixty six", 1666}, {"seventeen seventy six", 1776},
        {"eighteen twelve", 1812}, {"eighteen oh five", 1805},
        // after "oh" one digit only
        {"twenty oh five two", std::nullopt}, {"nineteen o five three", std::nullopt},
        {"twenty oh one two three", std::nullopt},
        {"one thousand", 1000},         {"one thousand sixty six", 1066}, {"one thousand blue", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(date::parse_year_number(c.text), c.year) << c.text;
}

TEST(Time, Parse) {
    const Case cases[] = {
        {"five thirty p m", "05:30 p.m."},
        {"five thirty P M", "05:30 P.M."},
        // only a spelled period takes the capitals of the words
        {"FIVE THIRTY IN THE AFTERNOON", "05:30 p.m."},
        {"FIVE THIRTY IN THE MORNING", "05:30 a.m."},
        {"EIGHT IN THE EVENING", "08:00 p.m."},
        {"seven in the morning", "07:00 a.m."},
        {"five thirty in the afternoon", "05:30 p.m."},
        {"eight in the evening", "08:00 p.m."},
        {"half past six", "06:30"},
        {"quarter past twelve", "12:15"},
        // with its article
        {"a quarter past six", "06:15"}, {"a quarter to nine", "08:45"}, {"at a quarter to nine", "at 08:45"},
        {"a quarter", kNone}, {"a quarter of an hour", kNone},
        {"quarter to one", "12:45"},
        {"ten to five", "04:50"},
        {"twenty minutes to five", "04:40"},
        {"one minute to six", "05:59"},
        {"five o'clock", "05:00"},
        {"ten thirty", kNone},
        {"ten thirty p m", "10:30 p.m."},
        {"ten oh five", "10:05"},
        // a two-digit hour alone takes minutes up to nine, not ten
        {"ten oh nine", "10:09"}, {"twelve nine", "12:09"}, {"eleven ten", kNone},
        {"five oh nine", "05:09"},
        {"five oh one", "05:01"},
        {"five", kNone},
        {"five p m", "05:00 p.m."},
        {"one p m", "01:00 p.m."},
        {"five p m e s t", "05:00 p.m. est"},
        {"ten oh five a m g m t", "10:05 a.m. gmt"},
        {"five G M T", "05:00 GMT"},
        {"at ten to five p m", "at 04:50 p.m."},
        // Words before the minutes stay; minutes a clock cannot show give nothing.
        {"meet ten to five p m", "meet 04:50 p.m."},
        {"meet seventy to five p m", kNone},
        {"five sixty", kNone},
        {"five oh twelve", kNone},
        {"five forty five", "05:45"},
        // Readings that would show an impossible clock are refused.
        {"quarter to zero", kNone},
        {"seventy to five", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(time::parse(c.input)), c.expected) << c.input;
}

// After "at", "by", "until", "till" or "around" a two-digit hour and its minutes are a time
// of day; the word stays in front as it was said.
TEST(Time, AfterAPrepositionATwoDigitHourIsATime) {
    const Case cases[] = {
        {"at ten thirty", "at 10:30"},    {"By eleven fifteen", "By 11:15"}, {"until twelve forty five", "until 12:45"},
        {"at five thirty", "at 05:30"},   {"at ten", kNone},                 {"at ten thirty people", kNone},
        {"at", kNone},                    {"around ten oh five", "around 10:05"},
        // a preposition and one word is no time of day, whatever the word
        {"at five", kNone},               {"at noon", kNone},                {"at midnight", kNone},
        {"by quarter", kNone},            {"at half", kNone},                {"until twelve", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(time::parse(c.input)), c.expected) << c.input;
}

TEST(Time, Format) {
    EXPECT_EQ(time::format_time(5, 30, "p.m.", ""), "05:30 p.m.");
    EXPECT_EQ(time::format_time(4, 45, "", ""), "04:45");
    EXPECT_EQ(time::format_time(10, 5, "a.m.", "gmt"), "10:05 a.m. gmt");
}
