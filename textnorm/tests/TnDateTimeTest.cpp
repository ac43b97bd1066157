#include "TnCases.hpp"

#include "tn/en/Date.hpp"
#include "tn/en/Time.hpp"

using namespace lexnorm::tn::en;
using tncases::expectTable;

TEST(TnDate, YearsAsSpoken) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "zero"}, {7, "seven"}, {99, "ninety nine"}, {905, "nine oh five"}, {900, "nine hundred"},
        {1990, "nineteen ninety"}, {1905, "nineteen oh five"}, {2005, "two thousand five"},
        {2010, "twenty ten"}, {2024, "twenty twenty four"}, {1900, "nineteen hundred"},
        {2000, "two thousand"}, {1066, "ten sixty six"}, {2105, "twenty one oh five"},
        // the edges of each reading
        {100, "one hundred"}, {109, "one oh nine"}, {110, "one ten"}, {999, "nine ninety nine"},
        {1000, "one thousand"}, {1001, "ten oh one"}, {1010, "ten ten"}, {1909, "nineteen oh nine"},
        {2001, "two thousand one"}, {2009, "two thousand nine"}, {2099, "twenty ninety nine"},
        {2100, "twenty one hundred"}, {3000, "three thousand"}, {2101, "twenty one oh one"},
    };
    for (const auto& [year, spoken] : cases) EXPECT_EQ(date::verbalize_year(year), spoken) << year;
}

TEST(TnDate, DayMonthAndYearPieces) {
    const std::pair<std::uint32_t, const char*> ordinals[] = {
        {1, "first"}, {2, "second"}, {21, "twenty first"}, {30, "thirtieth"}, {31, "thirty first"},
        {0, "zeroth"}, {32, "thirty twoth"},
    };
    for (const auto& [n, spoken] : ordinals) EXPECT_EQ(date::ordinal_word(n), spoken) << n;
    EXPECT_EQ(date::month_num_name(1), "january");
    EXPECT_EQ(date::month_num_name(12), "december");
    EXPECT_FALSE(date::month_num_name(0));
    EXPECT_FALSE(date::month_num_name(13));
    const std::pair<const char*, std::optional<std::uint32_t>> days[] = {
        {"1", 1u}, {" 31 ", 31u}, {"5th", 5u}, {"2st", 2u}, {"3thrd", 3u}, {"3rdth", std::nullopt}, {"7thth", 7u}, {"0", std::nullopt}, {"32", std::nullopt},
        {"5TH", std::nullopt}, {"", std::nullopt}, {"4294967296", std::nullopt},
    };
    for (const auto& [text, day] : days) EXPECT_EQ(date::parse_day(text), day) << text;
    const std::pair<const char*, const char*> months[] = {
        {"Sept.", "september"}, {" DEC ", "december"}, {"may", "may"}, {"June..", "june"}, {"Janu", nullptr}, {"", nullptr},
    };
    for (const auto& [text, name] : months) {
        const auto got = date::parse_month(text);
        if (name == nullptr) EXPECT_FALSE(got) << text;
        else EXPECT_EQ(got.value_or("-"), name) << text;
    }
    EXPECT_EQ(date::parse_year_field("05").value_or("-"), "zero five");
    EXPECT_EQ(date::parse_year_field("24").value_or("-"), "twenty four");
    EXPECT_EQ(date::parse_year_field("1990").value_or("-"), "nineteen ninety");
    EXPECT_FALSE(date::parse_year_field("245"));
    EXPECT_FALSE(date::parse_year_field("2a"));
    EXPECT_EQ(date::with_year("may fifth", std::nullopt, true), "may fifth");
    EXPECT_EQ(date::with_year("may fifth", std::string("twenty ten"), true), "may fifth, twenty ten");
    EXPECT_EQ(date::with_year("may fifth", std::string("twenty ten"), false), "may fifth twenty ten");
    EXPECT_EQ(date::pluralize_decade_word("ninety").value_or("-"), "nineties");
    EXPECT_EQ(date::pluralize_decade_word("thousand").value_or("-"), "thousands");
    EXPECT_FALSE(date::pluralize_decade_word("five"));
    EXPECT_FALSE(date::pluralize_decade_word(""));
}

TEST(TnDate, BareYearsAndDecades) {
    expectTable(date::parse, {
        {"1990", "nineteen ninety"}, {"2005", "two thousand five"}, {"1066", "ten sixty six"},
        {"2000", nullptr}, {"1900", nullptr}, {"2100", nullptr}, {"0999", nullptr},
        {"1990s", "nineteen nineties"}, {"1990 s", "nineteen nineties"}, {"'80s", "eighties"},
        // an apostrophe stands for a left-out century only: before four digits it is a quote
        {"'1990s", nullptr}, {"'2000s", nullptr}, {"'00s", nullptr},
        {"80s", "eighties"}, {"1900s", "nineteen hundreds"}, {"2000s", "two thousands"},
        {"2010s", "twenty tens"}, {"1995s", nullptr}, {"00s", nullptr}, {"'s", nullptr},
        // a four-digit decade is at least 1000; two digits are a decade of the century
        {"1000s", "one thousands"}, {"0990s", nullptr}, {"990s", nullptr}, {"10s", "tens"}, {"'90s", "nineties"},
        {"85s", nullptr}, {"s", nullptr},
        // bare years run from 1000 to 2099
        {"1001", "ten oh one"}, {"2099", "twenty ninety nine"}, {"2101", nullptr}, {"0995", nullptr},
    });
}

TEST(TnDate, WordAndNumericDates) {
    expectTable(date::parse, {
        {"January 5, 2024", "january fifth, twenty twenty four"}, {"Jan 5", "january fifth"},
        {"5 January 2024", "the fifth of january twenty twenty four"}, {"Sept. 1st", "september first"},
        {"the 5th January", "the fifth of january"}, {"January 2024", nullptr}, {"the 5th of January", nullptr},
        {"12/25/2024", "december twenty fifth twenty twenty four"},
        {"25/12/2024", "the twenty fifth of december twenty twenty four"},
        {"01/02/03", "january second zero three"},
        {"2024-12-25", "december twenty fifth twenty twenty four"},
        {"13/13/2024", nullptr},
        {"31/02/2024", "the thirty first of february twenty twenty four"},
        {"2/31/2024", "february thirty first twenty twenty four"},
        // a day after the month runs from 1 to 31
        {"January 31", "january thirty first"}, {"January 32", nullptr}, {"January 0", nullptr},
        {"Dec/25/24", "december twenty fifth twenty four"},
        // a day first needs a day of 13 to 31 and a month of 1 to 12; a month first 1 to 12 and a day 1 to 31
        {"13/1/2024", "the thirteenth of january twenty twenty four"}, {"13/0/2024", nullptr},
        {"31/12/2024", "the thirty first of december twenty twenty four"}, {"32/12/2024", nullptr},
        {"12/31/2024", "december thirty first twenty twenty four"}, {"12/32/2024", nullptr},
        {"12/0/2024", nullptr}, {"0/5/2024", nullptr}, {"1/1/2024", "january first twenty twenty four"},
        {"12.25.2024", "december twenty fifth twenty twenty four"}, {"1-2-2024", "january second twenty twenty four"},
        {"1/2/24", "january second twenty four"}, {"1/2/245", nullptr}, {"/5/2024", nullptr},
        // a year first: the month runs from 1 to 12
        {"2024-1-5", "january fifth twenty twenty four"}, {"2024-13-01", nullptr}, {"2024-0-5", nullptr},
        {"Dec/32/24", nullptr}, {"Dec/5/245", nullptr},
        {"January 5, 24", nullptr}, {"5 January 2024 now", nullptr}, {"January 5th", "january fifth"},
        // a full stop after the year or a full month name is given back; one after an abbreviation is not
        {"January 5, 2024.", "january fifth, twenty twenty four."}, {"5 May.", "the fifth of may."},
        {"5 Jan.", "the fifth of january"}, {"January 5,", nullptr}, {", January 5", nullptr},
    });
}

TEST(TnDate, QuartersAndEras) {
    expectTable(date::parse, {
        {"3Q2024", "the third quarter of twenty twenty four"}, {"Q3 2024", nullptr}, {"5Q2024", nullptr},
        // the quarters run from 1 to 4, and the year is two or four digits
        {"4Q2024", "the fourth quarter of twenty twenty four"}, {"0Q2024", nullptr},
        {"1Q24", "the first quarter of twenty four"}, {"1Q245", nullptr},
        {"2q2024", "the second quarter of twenty twenty four"}, {"1Q", nullptr},
        {"44 bc", "forty four BC"}, {"x BC", nullptr},
        {"500 BC", "five hundred BC"}, {"44 B.C.", "forty four BC"}, {"2024 a.d.", "twenty twenty four AD"},
        {"44 CE", nullptr},
    });
}

TEST(TnTime, HourMinutePieces) {
    EXPECT_EQ(time::spell_hour_minute(9, 0, true), "nine o'clock");
    EXPECT_EQ(time::spell_hour_minute(9, 0, false), "nine");
    EXPECT_EQ(time::spell_hour_minute(9, 1, true), "nine oh one");
    EXPECT_EQ(time::spell_hour_minute(9, 9, true), "nine oh nine");
    EXPECT_EQ(time::spell_hour_minute(9, 10, true), "nine ten");
    EXPECT_EQ(time::parse_u32(" 42 "), 42u);
    EXPECT_EQ(time::parse_u32("4294967295"), 4294967295u);
    EXPECT_FALSE(time::parse_u32("4294967296"));
    EXPECT_FALSE(time::parse_u32("+4"));
    EXPECT_FALSE(time::parse_u32(""));
}

TEST(TnTime, ClockTimes) {
    expectTable(time::parse, {
        {"12:30", "twelve thirty"}, {"12:00", "twelve o'clock"}, {"9:05", "nine oh five"},
        {"0:00", "zero o'clock"}, {"13:45", "thirteen forty five"}, {"24:00", nullptr}, {"12:60", nullptr},
        {"23:59", "twenty three fifty nine"}, {"23:59:59", "twenty three hours fifty nine minutes and fifty nine seconds"},
        {"24:00:00", nullptr}, {"1:60:00", nullptr}, {"1:00:60", nullptr}, {"12:59", "twelve fifty nine"},
        {"9:10", "nine ten"}, {"9:01", "nine oh one"}, {"9:09", "nine oh nine"}, {"9:00 am", "nine AM"}, {"0:01:01", "zero hours one minute and one second"},
        {"9:05 am", "nine oh five AM"}, {"9:00 P.M.", "nine PM"}, {"5pm", "five PM"},
        {"5.30pm", "five thirty PM"}, {"5", nullptr}, {"5.30", nullptr}, {"noon", nullptr},
        // a dotted hour reaches 23, as a colon hour does
        {"23.15 pm", "twenty three fifteen PM"}, {"24.15 pm", nullptr}, {"23.60 pm", nullptr},
        {"23 pm", "twenty three PM"}, {"24 pm", nullptr},
        {"10:30 EST", "ten thirty EST"}, {"10:30 pst", "ten thirty PST"}, {"10:30cst", "ten thirty CST"},
        {"10:30 MST", "ten thirty MST"}, {"10:30 GMT", "ten thirty GMT"}, {"10 pm u.t.c", "ten PM UTC"},
        {"10 pm g.m.t", "ten PM GMT"}, {"10 am p.s.t", "ten AM PST"}, {"10 am c.s.t", "ten AM CST"}, {"10 am m.s.t", "ten AM MST"},
        {"10 p.m", "ten PM"}, {"10 a.m", "ten AM"}, {"10AM", "ten AM"}, {"10:30 ZZZ", nullptr}, {"10:00 utc", "ten o'clock UTC"}, {"10 a.m. E.S.T", "ten AM EST"},
        {"10:00 E.S.T.", nullptr},
        {"1:02:03", "one hour two minutes and three seconds"},
        {"12:00:00", "twelve hours zero minutes and zero seconds"}, {"1:2:3:4", nullptr},
        {"I am", nullptr},
    });
}
