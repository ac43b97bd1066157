#include "app/Store/HistoryStore.hpp"

#include "Store/TempDir.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>
#include <tuple>
#include <utility>

using namespace wendlow;

namespace {
struct Fixture {
    TempDir dir;
    RecordingStore recordings{dir.path / "Recordings", dir.path / "Drag"};
};

Dictation dictation(const std::string& text, double ageSeconds = 0) {
    Dictation d;
    d.text = text;
    d.date = std::chrono::system_clock::now() - std::chrono::milliseconds(static_cast<long>(ageSeconds * 1000));
    d.appName = "Notes";
    d.seconds = 2;
    return d;
}
}  // namespace

TEST(HistoryStore, FirstStartIsEmpty) {
    Fixture f;
    HistoryStore store(f.dir.path, f.recordings);
    EXPECT_TRUE(store.entries.get().empty());
    EXPECT_FALSE(store.hasMore.get());
    EXPECT_EQ(store.stats.get(), HistoryDB::Stats{});
    EXPECT_EQ(store.range(), HistoryStore::Range::week);
}

TEST(HistoryStore, ExactlyOneFullPageThenAnEmptyOne) {
    Fixture f;
    {
        HistoryDB db(f.dir.path / "history.sqlite");
        for (int i = 0; i < 10; ++i) db.insert(dictation("take " + std::to_string(i), 60.0 * i));
    }
    HistoryStore store(f.dir.path, f.recordings);
    EXPECT_EQ(store.entries.get().size(), 10u);
    EXPECT_TRUE(store.hasMore.get());
    store.loadMore();
    EXPECT_EQ(store.entries.get().size(), 10u);
    EXPECT_FALSE(store.hasMore.get());
}

TEST(HistoryStore, AddPrependsCountsWordsAndRefreshesStats) {
    Fixture f;
    HistoryStore store(f.dir.path, f.recordings);
    store.add(dictation("first take"));  // made without a count: counted from its text
    Dictation d = dictation("three words\nhere");
    d.words = 0;
    store.add(d);
    ASSERT_EQ(store.entries.get().size(), 2u);
    EXPECT_EQ(store.entries.get()[0].text, "three words\nhere");
    EXPECT_EQ(store.entries.get()[0].words, 3);
    EXPECT_EQ(store.entries.get()[1].words, 2);
    EXPECT_FALSE(store.entries.get()[0].rowid);
    EXPECT_EQ(store.stats.get().count, 2);
    EXPECT_EQ(store.stats.get().words, 5);

    store.setQuery("first");
    ASSERT_EQ(store.entries.get().size(), 1u);
    store.add(dictation("first again"));
    EXPECT_EQ(store.entries.get().size(), 2u) << "a search reloads after add";
}

TEST(HistoryStore, AttachDeleteAndClear) {
    Fixture f;
    HistoryStore store(f.dir.path, f.recordings);
    Dictation a = dictation("alpha"), b = dictation("beta");
    store.add(a);
    store.add(b);
    store.attachAudio(platform::Uuid::random(), "/nowhere.m4a");
    for (const auto& e : store.entries.get()) EXPECT_FALSE(e.audioURL);
    const auto file = f.recordings.save(std::vector<float>(1600, 0.1f), a.id);
    store.attachAudio(a.id, file);
    EXPECT_EQ(store.entries.get()[1].audioURL, file);

    const bool hadMore = store.hasMore.get();
    store.remove({a.id, platform::Uuid::random()});
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(store.entries.get().size(), 1u);
    EXPECT_EQ(store.entries.get()[0].id, b.id);
    EXPECT_EQ(store.hasMore.get(), hadMore);
    EXPECT_EQ(store.stats.get().count, 1);

    store.setRange(HistoryStore::Range::all);
    store.clear();
    EXPECT_TRUE(store.entries.get().empty());
    EXPECT_EQ(store.stats.get(), HistoryDB::Stats{});
}

TEST(HistoryStore, AllReadsEveryRowInPages) {
    Fixture f;
    {
        HistoryDB db(f.dir.path / "history.sqlite");
        // Many rows share a date: export pages must neither skip nor repeat them.
        for (int i = 0; i < 4500; ++i) db.insert(dictation("row", static_cast<double>(i / 7)));
    }
    HistoryStore store(f.dir.path, f.recordings);
    const auto all = store.all();
    ASSERT_EQ(all.size(), 4500u);
    std::set<platform::Uuid> ids;
    for (const auto& d : all) ids.insert(d.id);
    EXPECT_EQ(ids.size(), 4500u);
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i - 1].date, all[i].date);
}

TEST(HistoryStore, RangeSinceBounds) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    EXPECT_FALSE(HistoryStore::since(HistoryStore::Range::all, now));
    const auto today = *HistoryStore::since(HistoryStore::Range::today, now);
    EXPECT_LE(today, now);
    EXPECT_GT(today, now - hours(25));
    const auto week = *HistoryStore::since(HistoryStore::Range::week, now);
    EXPECT_NEAR(duration<double>(now - week).count(), 7 * 86400.0, 3601.0);
    EXPECT_EQ(HistoryStore::rangeFromString("month"), HistoryStore::Range::month);
    EXPECT_FALSE(HistoryStore::rangeFromString("Month"));
}

TEST(HistoryStore, WeekAndMonthStartAtTheSameWallClockTimeToTheMillisecond) {
    using namespace std::chrono;
    const auto whole = system_clock::from_time_t(1'700'000'000);
    const auto now = whole + milliseconds(250);
    for (auto [range, days] : {std::pair{HistoryStore::Range::week, 7}, std::pair{HistoryStore::Range::month, 30}}) {
        const auto bound = *HistoryStore::since(range, now);
        const std::time_t b = system_clock::to_time_t(bound);
        EXPECT_EQ(duration_cast<milliseconds>(bound - system_clock::from_time_t(b)), milliseconds(250)) << days;
        std::tm nowTm{}, boundTm{};
        const std::time_t n = system_clock::to_time_t(now);
        localtime_r(&n, &nowTm);
        localtime_r(&b, &boundTm);
        EXPECT_EQ(std::tie(boundTm.tm_hour, boundTm.tm_min, boundTm.tm_sec),
                  std::tie(nowTm.tm_hour, nowTm.tm_min, nowTm.tm_sec))
            << days;
        EXPECT_NEAR(duration<double>(now - bound).count(), days * 86400.0, 3601.0) << days;
    }
}

TEST(HistoryStore, LegacyImport) {
    struct Case {
        const char* json;
        bool imported;
        std::size_t count;
    };
    const Case cases[] = {
        {R"([{"text": "only text here"}])", true, 1},
        {R"([])", true, 0},
        {R"([{"text": "ok"}, {"appName": "no text"}])", false, 0},
        {R"([{"text": "ok", "date": "not a date"}])", false, 0},
        {R"({"text": "not an array"})", false, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        { std::ofstream(f.dir.path / "history.json") << c.json; }
        HistoryStore store(f.dir.path, f.recordings);
        store.setRange(HistoryStore::Range::all);
        EXPECT_EQ(std::filesystem::exists(f.dir.path / "history.json.migrated"), c.imported) << c.json;
        EXPECT_EQ(std::filesystem::exists(f.dir.path / "history.json"), !c.imported) << c.json;
        EXPECT_EQ(store.entries.get().size(), c.count) << c.json;
        if (c.count == 1) {
            const auto& d = store.entries.get()[0];
            EXPECT_EQ(d.words, 3);
            EXPECT_EQ(d.appName, "");
            EXPECT_EQ(d.seconds, 0);
            EXPECT_FALSE(d.latencyMs);
        }
    }
}

TEST(HistoryStore, TodayStartsAtLocalMidnight) {
    using namespace std::chrono;
    const auto now = system_clock::from_time_t(1'700'000'000) + milliseconds(250);
    const auto bound = *HistoryStore::since(HistoryStore::Range::today, now);
    const std::time_t b = system_clock::to_time_t(bound), n = system_clock::to_time_t(now);
    EXPECT_EQ(bound, system_clock::from_time_t(b)) << "a whole second";
    std::tm boundTm{}, nowTm{};
    localtime_r(&b, &boundTm);
    localtime_r(&n, &nowTm);
    EXPECT_EQ(std::tie(boundTm.tm_hour, boundTm.tm_min, boundTm.tm_sec), std::make_tuple(0, 0, 0));
    EXPECT_EQ(std::tie(boundTm.tm_year, boundTm.tm_mon, boundTm.tm_mday), std::tie(nowTm.tm_year, nowTm.tm_mon, nowTm.tm_mday));
}

// Once the last page is shown, asking for more adds nothing, even after a dictation was added
// (it is already at the top of the list).
TEST(HistoryStore, LoadMoreAfterTheLastPageAddsNothing) {
    Fixture f;
    {
        HistoryDB db(f.dir.path / "history.sqlite");
        for (int i = 0; i < 3; ++i) db.insert(dictation("take " + std::to_string(i), 60.0 * (i + 1)));
    }
    HistoryStore store(f.dir.path, f.recordings);
    ASSERT_EQ(store.entries.get().size(), 3u);
    ASSERT_FALSE(store.hasMore.get());
    store.add(dictation("dated before the others", 3600));
    store.loadMore();
    std::set<platform::Uuid> ids;
    for (const auto& d : store.entries.get()) ids.insert(d.id);
    EXPECT_EQ(store.entries.get().size(), 4u);
    EXPECT_EQ(ids.size(), 4u) << "no dictation listed twice";
}

TEST(HistoryStore, AHistoryFileThatIsNoJsonStaysForTheNextStart) {
    Fixture f;
    { std::ofstream(f.dir.path / "history.json") << "[{\"text\": \"cut off"; }
    HistoryStore store(f.dir.path, f.recordings);
    EXPECT_TRUE(std::filesystem::exists(f.dir.path / "history.json"));
    EXPECT_FALSE(std::filesystem::exists(f.dir.path / "history.json.migrated"));
    EXPECT_TRUE(store.entries.get().empty());
}
