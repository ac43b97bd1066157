#include "app/UI/Fmt.hpp"
#include "app/UI/MainTab.hpp"

#include <gtest/gtest.h>

using namespace wendlow;

TEST(Fmt, CountGroupsSmallNumbersAndAbbreviatesLargeOnes) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},           {9'999, "9,999"},     {10'000, "10.0k"},   {12'345, "12.3k"},
        {999'999, "1000.0k"}, {1'000'000, "1.0M"}, {2'345'678, "2.3M"}, {-1'234, "-1,234"},
        {-20'000, "-20,000"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(Fmt::count(n), text) << n;
}

TEST(Fmt, DurationTruncatesSecondsAndMinutesAndGivesHoursWithOneDecimal) {
    const std::pair<double, const char*> cases[] = {
        {0, "0s"}, {59.99, "59s"}, {60, "1m"}, {119, "1m"}, {3'599.9, "59m"}, {3'600, "1.0h"},
        {5'400, "1.5h"}, {36'000, "10.0h"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(Fmt::duration(s), text) << s;
}

TEST(Fmt, DurationLongSpellsHoursAndMinutes) {
    const std::pair<double, const char*> cases[] = {
        {59, "59s"}, {60, "1m"}, {3'599, "59m"}, {3'600, "1h 0m"}, {3'660, "1h 1m"}, {7'322, "2h 2m"},
        {9'000, "2h 30m"}, {360'000, "100h 0m"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(Fmt::durationLong(s), text) << s;
}

TEST(MainTab, RawValuesAreExactCaseNamesInSidebarOrder) {
    const char* raw[] = {"history", "dictionary", "style", "settings", "privacy"};
    const char* titles[] = {"Summary", "Dictionary", "Style", "Settings", "Privacy"};
    for (std::size_t i = 0; i < allMainTabs.size(); ++i) {
        EXPECT_EQ(rawValue(allMainTabs[i]), raw[i]);
        EXPECT_EQ(title(allMainTabs[i]), titles[i]);
        EXPECT_EQ(mainTabFromRawValue(raw[i]), allMainTabs[i]);
    }
    EXPECT_EQ(symbol(MainTab::privacy), "lock.shield");
    EXPECT_EQ(mainTabFromRawValue("Privacy"), std::nullopt);
    EXPECT_EQ(mainTabFromRawValue("Summary"), std::nullopt);
    EXPECT_EQ(mainTabFromRawValue(""), std::nullopt);
}
