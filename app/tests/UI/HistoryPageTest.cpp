#include "app/UI/HistoryPage.hpp"
#include "app/UI/StatusFooter.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>

using namespace wendlow;
using HP = HistoryStore::Range;

namespace {

// Local time and ICU formatting in UTC and English for the test.
struct UTCEnglish {
    UTCEnglish() {
        const char* tz = std::getenv("TZ");
        saved = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    ~UTCEnglish() {
        if (saved) ::setenv("TZ", saved->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> saved;
};

Dictation at(const char* iso, std::string text = "x") {
    Dictation d;
    d.date = *parseISO8601(iso);
    d.text = std::move(text);
    return d;
}

}  // namespace

TEST(HistoryPage, GroupsByLocalDayNewestFirstKeepingTheStoreOrder) {
    UTCEnglish utc;
    const Date now = *parseISO8601("2025-03-05T10:00:00Z");
    std::vector<Dictation> entries{at("2025-03-05T09:00:00Z", "a"), at("2025-03-05T00:30:00Z", "b"),
                                   at("2025-03-04T23:59:00Z", "c"), at("2025-03-04T08:00:00Z", "d"),
                                   at("2025-03-02T12:00:00Z", "e"), at("2014-03-02T12:00:00Z", "f")};
    const auto days = HistoryPage::grouped(entries, now);
    ASSERT_EQ(days.size(), 4u);
    EXPECT_EQ(days[0].label, "Today");
    EXPECT_EQ(days[1].label, "Yesterday");
    EXPECT_EQ(days[2].label, "Sunday, March 2");
    // Another year, same weekday and date: the same label, still its own section.
    EXPECT_EQ(days[3].label, "Sunday, March 2");
    auto texts = [](const HistoryPage::Day& d) {
        std::string s;
        for (const auto& x : d.dictations) s += x.text;
        return s;
    };
    EXPECT_EQ(texts(days[0]), "ab");
    EXPECT_EQ(texts(days[1]), "cd");
    EXPECT_EQ(texts(days[2]), "e");
    EXPECT_EQ(texts(days[3]), "f");
    EXPECT_TRUE(HistoryPage::grouped({}, now).empty());
}

TEST(HistoryPage, DayBoundariesFollowTheLocalTimeZone) {
    UTCEnglish utc;
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // 03:00 UTC on the 5th is still the evening of the 4th in New York.
    const Date now = *parseISO8601("2025-03-05T15:00:00Z");
    EXPECT_EQ(HistoryPage::dayLabel(*parseISO8601("2025-03-05T03:00:00Z"), now), "Yesterday");
    EXPECT_EQ(HistoryPage::dayLabel(*parseISO8601("2025-03-05T06:00:00Z"), now), "Today");
}

TEST(HistoryPage, LoadMoreLabelCountsWhatIsLeftInTheRange) {
    EXPECT_EQ(HistoryPage::remainingLabel("", 25, 10), "Show 10 more · 15 earlier");
    EXPECT_EQ(HistoryPage::remainingLabel("", 25, 20), "Show the 5 earlier");
    EXPECT_EQ(HistoryPage::remainingLabel("", 20, 10), "Show the 10 earlier");
    EXPECT_EQ(HistoryPage::remainingLabel("", 21, 10), "Show 10 more · 11 earlier");
    // More loaded than the range counts (a dictation arrived since): never negative.
    EXPECT_EQ(HistoryPage::remainingLabel("", 9, 10), "Show the 0 earlier");
    // While searching the range's total says nothing about the matches.
    EXPECT_EQ(HistoryPage::remainingLabel("kube", 500, 10), "Show 10 more");
}

TEST(HistoryPage, PlaceholderAndDialogTexts) {
    EXPECT_EQ(HistoryPage::emptyRangeTitle(HP::week), "Nothing in the last 7 days");
    EXPECT_EQ(HistoryPage::emptyRangeTitle(HP::month), "Nothing in the last 30 days");
    EXPECT_EQ(HistoryPage::emptyRangeTitle(HP::today), "Nothing today");
    EXPECT_EQ(HistoryPage::emptyHint("\U0001F310"),
              "Hold \U0001F310 anywhere, say something, and it'll show up here.");
    EXPECT_EQ(HistoryPage::noResultsTitle("zebra"), "No Results for “zebra”");
    EXPECT_EQ(HistoryPage::clearTitle(12345), "Clear all 12,345 dictations?");
    EXPECT_EQ(HistoryPage::clearMessage("Wendlow"),
              "This only affects Wendlow's history on this computer. Text you already inserted into other apps stays "
              "where it is.");
    EXPECT_EQ(HistoryPage::wordsText(0), "0 words");
    EXPECT_EQ(HistoryPage::wordsText(1), "1 word");
    EXPECT_EQ(HistoryPage::wordsText(2), "2 words");
    EXPECT_EQ(HistoryPage::wordsText(1234), "1234 words");
    EXPECT_EQ(HistoryPage::latencyText(412), "412 ms");
}

TEST(HistoryPage, CopyCommandJoinsSelectedTextsInListOrder) {
    std::vector<Dictation> entries{at("2025-03-05T09:00:00Z", "newest"), at("2025-03-04T09:00:00Z", "middle"),
                                   at("2025-03-01T09:00:00Z", "oldest")};
    std::set<platform::Uuid> sel{entries[2].id, entries[0].id};
    EXPECT_EQ(HistoryPage::copiedText(entries, sel), "newest\noldest");
    EXPECT_EQ(HistoryPage::copiedText(entries, {}), "");
}

TEST(HistoryPage, StatsViewForEmptyHistoryRangeWithoutDictationsAndBusyRange) {
    HistoryDB::Stats none;
    auto v = HistoryPage::statsView(none, HP::week, "\U0001F310");
    EXPECT_EQ(v.figure, "0s");
    EXPECT_EQ(v.scope, "this week");
    ASSERT_EQ(v.lines.size(), 1u);
    EXPECT_EQ(v.lines[0], "Hold \U0001F310 anywhere and start talking.");
    ASSERT_EQ(v.tiles.size(), 4u);
    EXPECT_EQ(v.tiles[0].value, "0");
    EXPECT_EQ(v.tiles[0].detail, "everything so far");
    EXPECT_EQ(v.tiles[2].detail, std::nullopt);
    EXPECT_EQ(v.tiles[3].value, "–");
    EXPECT_EQ(HistoryPage::statsView(none, HP::all, "x").tiles[1].detail, "all time");

    HistoryDB::Stats old;
    old.allCount = 3;
    old.allWords = 400;
    old.allSeconds = 60;
    v = HistoryPage::statsView(old, HP::week, "x");
    EXPECT_EQ(v.figure, "0s");
    EXPECT_EQ(v.scope, "this week · 11m all time");
    ASSERT_EQ(v.lines.size(), 1u);
    EXPECT_EQ(v.lines[0], "Nothing dictated this week yet.");
    EXPECT_EQ(v.tiles[0].detail, "400 all time");
    EXPECT_EQ(v.tiles[1].detail, "3 all time");
    // One dictation stored, none in the range.
    HistoryDB::Stats single;
    single.allCount = 1;
    single.allWords = 10;
    single.allSeconds = 3;
    v = HistoryPage::statsView(single, HP::month, "x");
    ASSERT_EQ(v.lines.size(), 1u);
    EXPECT_EQ(v.lines[0], "Nothing dictated this month yet.");

    HistoryDB::Stats busy;
    busy.count = busy.allCount = 4;
    busy.words = busy.allWords = 100;
    busy.seconds = busy.allSeconds = 120;
    v = HistoryPage::statsView(busy, HP::week, "x");
    EXPECT_EQ(v.figure, "1m");
    EXPECT_EQ(v.scope, "this week");
    ASSERT_EQ(v.lines.size(), 2u);
    EXPECT_EQ(v.lines[0], "Enough to stretch your legs.");
    EXPECT_EQ(v.lines[1], "Against typing at 40 words a minute, fixes included. You speak at about 50.");
    EXPECT_EQ(v.tiles[2].value, "2m");
    EXPECT_EQ(v.tiles[2].detail, "30s on average");
    EXPECT_EQ(v.tiles[3].value, "50");

    // One dictation has an average of its own.
    HistoryDB::Stats one;
    one.count = one.allCount = 1;
    one.words = one.allWords = 30;
    one.seconds = one.allSeconds = 12.5;
    v = HistoryPage::statsView(one, HP::today, "x");
    // 30 words take 54 s to type with corrections, 12.5 s to say.
    EXPECT_EQ(v.figure, "41s");
    EXPECT_EQ(v.scope, "today");
    EXPECT_EQ(v.tiles[3].value, "144");
    ASSERT_EQ(v.lines.size(), 2u);
    EXPECT_EQ(v.lines[0], "Keep talking; this grows fast.");
    EXPECT_EQ(v.tiles[2].value, "12s");
    EXPECT_EQ(v.tiles[2].detail, "12s on average");
    EXPECT_EQ(v.tiles[1].detail, "everything so far");
}

TEST(HistoryPage, CopiedFeedbackMovesToTheLatestCopyAndClearsAfterItsOwnWait) {
    platform::VirtualClock clock;
    platform::ManualMainQueue main;
    int changes = 0;
    HistoryPage::CopiedFeedback feedback(clock, main, [&] { ++changes; });
    const auto a = platform::Uuid::random(), b = platform::Uuid::random();
    feedback.copied(a);
    EXPECT_EQ(feedback.id(), a);
    clock.advance(std::chrono::milliseconds(500));
    feedback.copied(b);
    EXPECT_EQ(feedback.id(), b);
    clock.advance(std::chrono::milliseconds(800));  // 1.3 s after the first copy
    main.drain();
    EXPECT_EQ(feedback.id(), b);
    clock.advance(std::chrono::milliseconds(399));
    main.drain();
    EXPECT_EQ(feedback.id(), b);
    clock.advance(std::chrono::milliseconds(1));  // 1.2 s after the second copy
    main.drain();
    EXPECT_EQ(feedback.id(), std::nullopt);
    EXPECT_EQ(changes, 3);
}

// The page goes away while the end of a copied state is already queued: nothing runs after it.
TEST(HistoryPage, CopiedFeedbackQueuedWhenThePageGoesAwayDoesNothing) {
    platform::VirtualClock clock;
    platform::ManualMainQueue main;
    int changes = 0;
    auto feedback = std::make_unique<HistoryPage::CopiedFeedback>(clock, main, [&] { ++changes; });
    feedback->copied(platform::Uuid::random());
    clock.advance(std::chrono::milliseconds(1200));
    feedback.reset();
    main.drain();
    EXPECT_EQ(changes, 1);
}

TEST(StatusFooter, ErrorTextWinsButTheDotFollowsReadinessFirst) {
    using P = WarmProgress::Phase;
    using D = StatusFooterText::Dot;
    struct Case {
        P phase;
        std::optional<std::string> error;
        D dot;
        const char* text;
    } cases[] = {
        {P::ready, std::nullopt, D::green, "On-device, ready"},
        {P::ready, "Model failed", D::green, "Model failed"},
        {P::downloading, "No network", D::red, "No network"},
        {P::checking, std::nullopt, D::orange, "Checking…"},
        {P::downloading, std::nullopt, D::orange, "Downloading model…"},
        {P::compiling, std::nullopt, D::orange, "Warming up, once…"},
        {P::loading, std::nullopt, D::orange, "Loading…"},
    };
    for (const auto& c : cases) {
        WarmProgress w{c.phase, 0.4};
        EXPECT_EQ(StatusFooterText::dot(w, c.error), c.dot);
        EXPECT_EQ(StatusFooterText::text(w, c.error), c.text);
    }
}
