#include "app/Store/HistoryDB.hpp"

#include "Store/TempDir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <set>
#include <sys/wait.h>

using namespace wendlow;

namespace {

Dictation make(const std::string& text, double date, std::int64_t words = 0, double seconds = 1) {
    Dictation d;
    d.text = text;
    d.date = dateFromSeconds(date);
    d.appName = "Notes";
    d.words = words ? words : Dictation::wordCount(text);
    d.seconds = seconds;
    return d;
}

struct Totals {
    std::int64_t count, words;
    double seconds;
};

Totals rawTotals(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT (SELECT count FROM totals), (SELECT COUNT(*) FROM dictations), (SELECT words FROM totals), "
                       "(SELECT COALESCE(SUM(words),0) FROM dictations), (SELECT seconds FROM totals)",
                       -1, &st, nullptr);
    Totals t{-1, -1, -1};
    if (sqlite3_step(st) == SQLITE_ROW) {
        EXPECT_EQ(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)) << "totals.count drifted";
        EXPECT_EQ(sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)) << "totals.words drifted";
        t = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 2), sqlite3_column_double(st, 4)};
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return t;
}

}  // namespace

TEST(HistoryDB, NewFileHasSchemaAndEmptyResults) {
    TempDir dir;
    const auto file = dir.path / "history.sqlite";
    {
        HistoryDB db(file);
        EXPECT_TRUE(db.page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10).empty());
        EXPECT_EQ(db.stats(std::nullopt), HistoryDB::Stats{});
    }
    const auto t = rawTotals(file);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.words, 0);
}

TEST(HistoryDB, ReadAfterInsertSeesTheRowAndRoundTripsFields) {
    TempDir dir;
    HistoryDB db(dir.path / "h.sqlite");
    Dictation d = make("hello there", 1'700'000'000.25, 2, 1.5);
    d.bundleID = "org.example.Notes";
    d.latencyMs = 412;
    db.insert(d);
    auto page = db.page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_TRUE(page[0].rowid.has_value());
    page[0].rowid.reset();
    EXPECT_EQ(page[0].id, d.id);
    EXPECT_EQ(page[0].text, d.text);
    EXPECT_NEAR(secondsSince1970(page[0].date), 1'700'000'000.25, 1e-6);
    EXPECT_EQ(page[0].appName, "Notes");
    EXPECT_EQ(page[0].bundleID, d.bundleID);
    EXPECT_DOUBLE_EQ(page[0].seconds, 1.5);
    EXPECT_EQ(page[0].latencyMs, 412);
    EXPECT_EQ(page[0].words, 2);
}

TEST(HistoryDB, ReinsertingAnIdKeepsTotalsAndIndexExact) {
    TempDir dir;
    const auto file = dir.path / "h.sqlite";
    HistoryDB db(file);
    Dictation a = make("old words about apples", 100, 4, 2.0);
    db.insert(a);
    db.insert(make("unrelated", 101, 1, 1.0));
    Dictation replacement = a;
    replacement.text = "new text about bananas";
    replacement.words = 10;
    replacement.seconds = 5.0;
    db.insert(replacement);
    const auto s = db.stats(std::nullopt);
    EXPECT_EQ(s.allCount, 2);
    EXPECT_EQ(s.allWords, 11);
    EXPECT_DOUBLE_EQ(s.allSeconds, 6.0);
    EXPECT_TRUE(db.page("apples", std::nullopt, std::nullopt, std::nullopt, 10).empty());
    auto found = db.page("bananas", std::nullopt, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, a.id);
    db.flush();
    rawTotals(file);  // checks the totals row against the table
}

TEST(HistoryDB, PlainPagingNeverSkipsOrRepeatsRowsSharingADate) {
    TempDir dir;
    HistoryDB db(dir.path / "h.sqlite");
    // 23 rows; groups of identical dates straddle the page boundaries at 10 and 20.
    std::vector<double> dates;
    for (int i = 0; i < 23; ++i) dates.push_back(1000.0 + (i / 4));
    for (double date : dates) db.insert(make("x", date));
    std::set<std::string> seen;
    std::optional<Date> before;
    std::optional<std::int64_t> beforeRow;
    int pages = 0;
    for (;;) {
        auto page = db.page(std::nullopt, std::nullopt, before, beforeRow, 10);
        ++pages;
        for (const auto& d : page) EXPECT_TRUE(seen.insert(d.id.string()).second) << "row repeated";
        if (page.size() < 10) break;
        before = page.back().date;
        beforeRow = page.back().rowid;
    }
    EXPECT_EQ(seen.size(), 23u);
    EXPECT_EQ(pages, 3);
}

TEST(HistoryDB, FullTextSearch) {
    TempDir dir;
    HistoryDB db(dir.path / "h.sqlite");
    db.insert(make("Weekly meetings moved to Tuesday", 10));
    db.insert(make("next meeting is on Monday", 20));
    db.insert(make("say \"hi\" to Ann", 30));
    db.insert(make("nothing here", 40));
    auto texts = [&](const std::string& q) {
        std::vector<std::string> out;
        for (const auto& d : db.page(q, std::nullopt, std::nullopt, std::nullopt, 10)) out.push_back(d.text);
        return out;
    };
    EXPECT_EQ(texts("meet"), (std::vector<std::string>{"next meeting is on Monday", "Weekly meetings moved to Tuesday"}));
    EXPECT_EQ(texts("next meet"), (std::vector<std::string>{"next meeting is on Monday"}));
    EXPECT_EQ(texts("\"hi\""), (std::vector<std::string>{"say \"hi\" to Ann"}));
    EXPECT_EQ(texts("   ").size(), 4u) << "blank search lists like an empty one";
    EXPECT_TRUE(texts("zebra").empty());
    // Search pages continue by row id.
    auto first = db.page("meet", std::nullopt, std::nullopt, std::nullopt, 1);
    ASSERT_EQ(first.size(), 1u);
    auto second = db.page("meet", std::nullopt, std::nullopt, first[0].rowid, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, "Weekly meetings moved to Tuesday");
}

TEST(HistoryDB, FtsQueryQuotesEveryToken) {
    const std::pair<std::string, std::string> cases[] = {
        {"next meet", "\"next\"* \"meet\"*"},
        {"a\t b\nc", "\"a\"* \"b\"* \"c\"*"},
        {"say \"hi\"", "\"say\"* \"\"\"hi\"\"\"*"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(HistoryDB::ftsQuery(in), out) << in;
    EXPECT_EQ(HistoryDB::trimHorizontal("\t\u00A0 hi there \t"), "hi there");
    EXPECT_EQ(HistoryDB::trimHorizontal("\nhi\n"), "\nhi\n") << "line breaks are kept";
}

TEST(HistoryDB, DeleteAndClear) {
    TempDir dir;
    const auto file = dir.path / "h.sqlite";
    HistoryDB db(file);
    Dictation a = make("alpha beta", 1), b = make("gamma", 2);
    db.insert(a);
    db.insert(b);
    db.remove({});
    db.remove({platform::Uuid::random()});
    EXPECT_EQ(db.stats(std::nullopt).allCount, 2);
    db.remove({a.id});
    auto s = db.stats(std::nullopt);
    EXPECT_EQ(s.allCount, 1);
    EXPECT_EQ(s.allWords, 1);
    EXPECT_TRUE(db.page("alpha", std::nullopt, std::nullopt, std::nullopt, 10).empty());
    db.clear();
    EXPECT_EQ(db.stats(std::nullopt), HistoryDB::Stats{});
    EXPECT_TRUE(db.page("gamma", std::nullopt, std::nullopt, std::nullopt, 10).empty());
}

TEST(HistoryDB, StatisticsByRangeAndWeek) {
    TempDir dir;
    HistoryDB db(dir.path / "h.sqlite");
    const double now = secondsSince1970(std::chrono::system_clock::now());
    db.insert(make("one two", now - 10, 2, 3));
    db.insert(make("three", now - 3 * 86400, 1, 2));
    db.insert(make("four five six", now - 20 * 86400, 3, 4));
    auto all = db.stats(std::nullopt);
    EXPECT_EQ(all.count, 3);
    EXPECT_EQ(all.words, all.allWords);
    EXPECT_EQ(all.weekCount, 2);
    EXPECT_EQ(all.weekWords, 3);
    auto day = db.stats(dateFromSeconds(now - 86400));
    EXPECT_EQ(day.count, 1);
    EXPECT_EQ(day.words, 2);
    EXPECT_DOUBLE_EQ(day.seconds, 3);
    EXPECT_EQ(day.allCount, 3);
}

TEST(HistoryDB, OpenFailureLeavesAnInertObject) {
    TempDir dir;
    std::filesystem::create_directories(dir.path / "taken");
    HistoryDB db(dir.path / "taken");  // a folder cannot be opened as a database
    db.insert(make("x", 1));
    EXPECT_TRUE(db.page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10).empty());
    EXPECT_EQ(db.stats(std::nullopt), HistoryDB::Stats{});
    db.remove({platform::Uuid::random()});
    db.clear();
}

TEST(HistoryDB, KilledProcessLosesNoCommittedDictation) {
    TempDir dir;
    const auto file = dir.path / "h.sqlite";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            auto* db = new HistoryDB(file);  // never destroyed: the process dies holding it
            for (int i = 0; i < 50; ++i) db->insert(make("take " + std::to_string(i), 1000 + i));
            db->flush();
        }
        std::raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    HistoryDB db(file);
    EXPECT_EQ(db.stats(std::nullopt).allCount, 50);
    EXPECT_EQ(db.page("take", std::nullopt, std::nullopt, std::nullopt, 100).size(), 50u);
    db.flush();
    const auto t = rawTotals(file);
    EXPECT_EQ(t.count, 50);
}

// A dictation without a bundle identifier or latency reads back without them (NULL, not empty or
// zero), and every date from 1970 on is listed when no lower bound is given.
TEST(HistoryDB, AbsentFieldsReadBackAbsentAndEarlyDatesAreListed) {
    TempDir dir;
    HistoryDB db(dir.path / "h.sqlite");
    Dictation d = make("plain take", 0.25, 2, 0.5);
    db.insert(d);
    const auto page = db.page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].id, d.id);
    EXPECT_EQ(page[0].bundleID, std::nullopt);
    EXPECT_EQ(page[0].latencyMs, std::nullopt);
    EXPECT_NEAR(secondsSince1970(page[0].date), 0.25, 1e-9);
    EXPECT_EQ(page[0].words, 2);
    EXPECT_DOUBLE_EQ(page[0].seconds, 0.5);
}

// A plain page asked for before a date alone (no row cursor) holds only strictly older rows.
TEST(HistoryDB, APageBeforeADateHoldsOnlyOlderRows) {
    TempDir dir;
    HistoryDB db(dir.path / "h.sqlite");
    const std::pair<const char*, double> rows[] = {{"ten", 10}, {"twenty", 20}, {"twenty too", 20}, {"thirty", 30}};
    for (const auto& [text, date] : rows) db.insert(make(text, date));
    std::vector<std::string> texts;
    for (const auto& d : db.page(std::nullopt, std::nullopt, dateFromSeconds(20), std::nullopt, 10)) texts.push_back(d.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"ten"}));
}

TEST(HistoryDB, TheWeekIsTheLast604800Seconds) {
    TempDir dir;
    HistoryDB db(dir.path / "h.sqlite");
    const double now = secondsSince1970(std::chrono::system_clock::now());
    db.insert(make("six and a half days", now - 6.5 * 86400, 4));
    db.insert(make("eight days", now - 8 * 86400, 3));
    const auto s = db.stats(std::nullopt);
    EXPECT_EQ(s.weekCount, 1);
    EXPECT_EQ(s.weekWords, 4);
    EXPECT_EQ(s.allCount, 2);
}

TEST(HistoryDB, FtsQueryKeepsBytesThatAreNoCharacterInTheirToken) {
    EXPECT_EQ(HistoryDB::ftsQuery("a\xff" "b c"), "\"a\xff" "b\"* \"c\"*");
    EXPECT_EQ(HistoryDB::ftsQuery("x\u0085y\u3000z"), "\"x\"* \"y\"* \"z\"*") << "next-line and ideographic spaces split";
}

// Another connection's lock is waited for up to 5 s, as the open connection itself reports.
TEST(HistoryDB, TheConnectionWaitsFiveSecondsForALock) {
    TempDir dir;
    HistoryDB db(dir.path / "h.sqlite");
    EXPECT_EQ(db.connectionBusyTimeout(), 5000);
    std::filesystem::create_directories(dir.path / "taken");
    HistoryDB closed(dir.path / "taken");
    EXPECT_EQ(closed.connectionBusyTimeout(), std::nullopt);
}
