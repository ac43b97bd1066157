#include "app/Store/Dictation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace wendlow;

TEST(Dictation, WordCountCountsRunsOfNonSpace) {
    EXPECT_EQ(Dictation::wordCount("three\nwords here"), 3);
    EXPECT_EQ(Dictation::wordCount("  "), 0);
    EXPECT_EQ(Dictation::wordCount("a\u00A0b\u2028c"), 3);
    EXPECT_EQ(Dictation::wordCount("don't-stop"), 1);
}

TEST(Dictation, JsonRoundTripAndLenientReading) {
    Dictation d;
    d.text = "hi";
    d.date = *parseISO8601("2024-05-01T10:20:30Z");
    d.appName = "Mail";
    d.words = 1;
    d.seconds = 1.25;
    auto j = d.toJSON();
    EXPECT_FALSE(j.contains("bundleID"));
    EXPECT_FALSE(j.contains("latencyMs"));
    EXPECT_EQ(j["date"], "2024-05-01T10:20:30Z");
    auto back = Dictation::fromJSON(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);

    auto minimal = Dictation::fromJSON(nlohmann::json{{"text", "one two three"}, {"extra", 1}});
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->words, 3);
    EXPECT_EQ(minimal->appName, "");
    EXPECT_FALSE(minimal->latencyMs);

    const nlohmann::json bad[] = {
        {{"appName", "x"}},                       // no text
        {{"text", 3}},                            // wrong type
        {{"text", "a"}, {"date", "yesterday"}},   // not ISO 8601
        {{"text", "a"}, {"id", "not-a-uuid"}},
        {{"text", "a"}, {"words", "three"}},
    };
    for (const auto& b : bad) EXPECT_FALSE(Dictation::fromJSON(b)) << b.dump();
}

TEST(Dictation, Iso8601Forms) {
    EXPECT_NEAR(secondsSince1970(*parseISO8601("1970-01-01T01:00:00+01:00")), 0, 1e-9);
    EXPECT_NEAR(secondsSince1970(*parseISO8601("1970-01-01T00:00:01.5Z")), 1.5, 1e-6);
    EXPECT_FALSE(parseISO8601("2024-05-01T10:20:30"));  // no time zone
    EXPECT_FALSE(parseISO8601("2024-13-01T10:20:30Z"));
    // A zone offset is written hh:mm.
    EXPECT_FALSE(parseISO8601("2024-01-31T05:30:00+05.30"));
    EXPECT_FALSE(parseISO8601("2024-01-31T05:30:00+05 30"));
    EXPECT_EQ(formatISO8601(dateFromSeconds(1741079702.9)), "2025-03-04T09:15:02Z");
}

TEST(Dictation, Iso8601ReadsTheLastDayOfAMonthAndEveryFractionDigit) {
    struct Case {
        const char* text;
        double seconds;
    };
    const Case cases[] = {
        {"2024-01-31T00:00:00Z", 1706659200},
        {"2023-12-31T23:59:59Z", 1704067199},
        {"1970-01-01T00:00:00.9Z", 0.9},
        {"1970-01-01T00:00:00.99Z", 0.99},
        {"1970-01-01T00:00:00.09Z", 0.09},
        // Zone offsets with minutes (India, Newfoundland).
        {"2024-01-31T05:30:00+05:30", 1706659200},
        {"2023-12-31T20:29:59-03:30", 1704067199},
    };
    for (const auto& c : cases) {
        const auto date = parseISO8601(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_NEAR(secondsSince1970(*date), c.seconds, 1e-6) << c.text;
    }
    EXPECT_FALSE(parseISO8601("2024-01-32T00:00:00Z"));

    // A legacy record dated the 31st keeps its date.
    const auto legacy = Dictation::fromJSON(nlohmann::json{{"text", "hi"}, {"date", "2024-01-31T00:00:00.5Z"}});
    ASSERT_TRUE(legacy);
    EXPECT_NEAR(secondsSince1970(legacy->date), 1706659200.5, 1e-6);
}

// Every field of the date-time must have its form: each text below differs from a valid one in
// one place only, so no check can lean on a later one.
TEST(Dictation, Iso8601RefusesAnyFieldOutOfItsForm) {
    const char* const refused[] = {
        "202x-05-01T10:20:30Z", "2024/05-01T10:20:30Z", "2024-1x-01T10:20:30Z", "2024-05/01T10:20:30Z",
        "2024-05-1xT10:20:30Z", "2024-05-01X10:20:30Z", "2024-05-01T1x:20:30Z", "2024-05-01T10-20:30Z",
        "2024-05-01T10:2x:30Z", "2024-05-01T10:20-30Z", "2024-05-01T10:20:3xZ", "2024-05-01T10: 0:30Z",
        "2024-00-01T10:20:30Z", "2024-05-00T10:20:30Z", "2024-05-01T24:00:00Z", "2024-05-01T10:60:00Z",
        "2024-05-01T10:20:61Z", "2024-05-01T10:20:30.Z", "2024-05-01T10:20:30.5", "2024-05-01T10:20:30.123",
        "2024-05-01T10:20:30+05", "2024-05-01T10:20:30+05:3", "2024-05-01T10:20:30+0x:00", "2024-05-01T10:20:30x01:00",
        "2024-05-01T10:20:30Zx", "2024-05-01T10:20:30+01:00x",
    };
    for (const char* text : refused) EXPECT_FALSE(parseISO8601(text)) << text;

    struct Case {
        const char* text;
        double seconds;
    };
    const Case accepted[] = {
        {"1970-01-01t00:00:01z", 1},                 // lower-case separators
        {"1970-01-01T00:00:60Z", 60},                // a leap second reads as the next minute
        {"1970-12-31T23:59:59Z", 31535999},
        {"1970-01-02T00:00:00.123+00:00", 86400.123},
    };
    for (const auto& c : accepted) {
        const auto date = parseISO8601(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_NEAR(secondsSince1970(*date), c.seconds, 1e-6) << c.text;
    }
}

TEST(Dictation, WordCountKeepsBytesThatAreNoCharacterInTheirWord) {
    EXPECT_EQ(Dictation::wordCount("a\xff" "b"), 1);
    EXPECT_EQ(Dictation::wordCount("a \xff b"), 3);
}

TEST(Dictation, JsonWithEveryFieldNullsAndWrongTypes) {
    Dictation d;
    d.text = "full record";
    d.date = *parseISO8601("2024-05-01T10:20:30Z");
    d.appName = "Mail";
    d.bundleID = "org.example.Mail";
    d.seconds = 2.5;
    d.words = 2;
    d.latencyMs = 180;
    const auto j = d.toJSON();
    EXPECT_EQ(j["bundleID"], "org.example.Mail");
    EXPECT_EQ(j["latencyMs"], 180);
    const auto back = Dictation::fromJSON(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);

    // A null reads like a missing key.
    const auto nulls = Dictation::fromJSON(nlohmann::json{{"text", "a b"},      {"id", nullptr},      {"date", nullptr},
                                                          {"appName", nullptr}, {"bundleID", nullptr}, {"seconds", nullptr},
                                                          {"words", nullptr},   {"latencyMs", nullptr}});
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->words, 2);
    EXPECT_EQ(nulls->bundleID, std::nullopt);
    EXPECT_EQ(nulls->latencyMs, std::nullopt);
    EXPECT_EQ(nulls->seconds, 0);

    const nlohmann::json wrong[] = {
        {{"text", "a"}, {"id", 7}},          {{"text", "a"}, {"date", 1714558830}}, {{"text", "a"}, {"appName", 1}},
        {{"text", "a"}, {"bundleID", true}}, {{"text", "a"}, {"seconds", "2.5"}},  {{"text", "a"}, {"words", 2.5}},
        {{"text", "a"}, {"latencyMs", 1.5}}, {{"text", "a"}, {"latencyMs", "180"}}, nlohmann::json::array({"text"}),
    };
    for (const auto& w : wrong) EXPECT_FALSE(Dictation::fromJSON(w)) << w.dump();
}
