// The history on a real SQLite file that is shared, locked, damaged, full or missing:
// no dictation is lost and an unreadable history is never shown as an empty one.
#include "app/Store/HistoryDB.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Log.hpp"
#include "platform/SystemLog.hpp"

#include "Store/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <thread>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

// A take `ago` seconds before now (the store shows the last week).
Dictation take(const std::string& text, double ago = 60) {
    const double date = secondsSince1970(std::chrono::system_clock::now()) - ago;
    Dictation d;
    d.text = text;
    d.date = dateFromSeconds(date);
    d.appName = "Notes";
    d.words = Dictation::wordCount(text);
    d.seconds = 1;
    return d;
}

std::int64_t rowsOnDisk(const fs::path& file) {
    sqlite3* db = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM dictations", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Files of this process cannot grow past `bytes` while it lives (a full disk for SQLite).
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

}  // namespace

TEST(HistoryFailure, ManyWritersOnOneFileStoreEveryDictation) {
    TempDir dir;
    const auto file = dir.path / "history.sqlite";
    constexpr int writers = 20, each = 50;
    {
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                HistoryDB db(file);
                for (int i = 0; i < each; ++i) db.insert(take("writer " + std::to_string(w) + " take " + std::to_string(i)));
                db.flush();
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(rowsOnDisk(file), writers * each);
}

TEST(HistoryFailure, AWriteWaitsForAnotherConnectionsLock) {
    TempDir dir;
    const auto file = dir.path / "history.sqlite";
    HistoryDB db(file);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    db.insert(take("while locked"));
    db.flush();
    release.join();
    sqlite3_close(other);
    const auto rows = db.page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "while locked");
    EXPECT_EQ(db.problem(), std::nullopt);
}

TEST(HistoryFailure, ABatchThatCannotBeWrittenIsKeptAndWrittenLater) {
    TempDir dir;
    const auto file = dir.path / "history.sqlite";
    HistoryDB db(file);
    db.insert(take("before"));
    db.flush();
    const std::string big(2 << 20, 'x');  // needs new pages in the log: it cannot fit
    {
        std::error_code ec;
        const auto wal = fs::file_size(file.string() + "-wal", ec);
        FileSizeLimit full(std::max<std::uintmax_t>(fs::file_size(file), ec ? 0 : wal) + 4096);
        db.insert(take("first " + big, 50));
        db.insert(take("second", 40));
        db.flush();
        EXPECT_NE(db.problem(), std::nullopt) << "a failed commit was reported as success";
        db.flush();  // a retry while still full keeps the batch again
    }
    EXPECT_EQ(rowsOnDisk(file), 1) << "the failed batch was half written";
    db.insert(take("after", 30));
    db.flush();
    const auto rows = db.page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
    std::vector<std::string> texts;
    for (const auto& r : rows) texts.push_back(r.text.substr(0, 6));
    EXPECT_EQ(texts, (std::vector<std::string>{"after", "second", "first ", "before"}));
    EXPECT_EQ(db.problem(), std::nullopt);
    EXPECT_EQ(db.stats(std::nullopt).allCount, 4);
}

// A batch the disk cannot take is tried once per write, not again at once: a dictation too
// big for a full disk costs one attempt (and one logged failure) each time, never two.
TEST(HistoryFailure, ABatchThatCannotBeWrittenIsTriedOncePerWrite) {
    TempDir dir;
    const auto file = dir.path / "history.sqlite";
    HistoryDB db(file);
    db.insert(take("before"));
    db.flush();
    const auto since = std::chrono::system_clock::now();
    {
        std::error_code ec;
        const auto wal = fs::file_size(file.string() + "-wal", ec);
        FileSizeLimit full(std::max<std::uintmax_t>(fs::file_size(file), ec ? 0 : wal) + 4096);
        db.insert(take("too big " + std::string(2 << 20, 'x')));
        db.flush();
        db.flush();
    }
    int failures = 0, kept = 0;
    for (const auto& e : platform::SystemLog::shared().entries(Log::subsystem, platform::SystemLog::Level::error, since)) {
        if (e.category != "app") continue;
        if (e.message.starts_with("sqlite ")) ++failures;
        if (e.message.find("kept for a retry") != std::string::npos) ++kept;
    }
    EXPECT_GE(kept, 2);
    EXPECT_EQ(failures, kept);
}

TEST(HistoryFailure, ADamagedFileIsMovedAsideOnceAndANewHistoryStarts) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const std::vector<Case> cases{
        {"not a database", [](const fs::path& f) { writeBytes(f, std::string(8192, 'z')); }},
        {"overwritten pages",
         [](const fs::path& f) {
             {
                 HistoryDB db(f);
                 for (int i = 0; i < 200; ++i) db.insert(take("row " + std::to_string(i) + std::string(200, 'r')));
             }
             std::string bytes = fileBytes(f);
             ASSERT_GT(bytes.size(), 20000u);
             for (std::size_t i = 8192; i < bytes.size() - 4096; ++i) bytes[i] = static_cast<char>(i * 7);
             writeBytes(f, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RecordingStore recordings(dir.path / "Recordings", dir.path / "Drag");
        const auto file = dir.path / "history.sqlite";
        c.damage(file);
        const std::string damaged = fileBytes(file);
        {
            HistoryStore store(dir.path, recordings);
            ASSERT_TRUE(store.notice.get().has_value());
            EXPECT_NE(store.notice.get()->find("\u201chistory.sqlite.damaged\u201d"), std::string::npos)
                << *store.notice.get();
            EXPECT_EQ(store.unavailable.get(), std::nullopt);
            store.add(take("new take"));
            store.database().flush();
        }
        EXPECT_EQ(fileBytes(dir.path / "history.sqlite.damaged"), damaged) << "the damaged file was not kept as it was";
        EXPECT_EQ(rowsOnDisk(file), 1);
        HistoryStore again(dir.path, recordings);
        EXPECT_EQ(again.notice.get(), std::nullopt) << "the user is told once";
        ASSERT_EQ(again.entries.get().size(), 1u);
        EXPECT_EQ(again.entries.get()[0].text, "new take");
        EXPECT_FALSE(fs::exists(dir.path / "history.sqlite.damaged-2"));
    }
}

TEST(HistoryFailure, AnUnreadableHistoryIsUnavailableNotEmptyAndKeepsItsDictations) {
    TempDir dir;
    RecordingStore recordings(dir.path / "Recordings", dir.path / "Drag");
    fs::create_directories(dir.path / "history.sqlite");  // no database can be opened there
    // A legacy history waiting to be imported: it stays until an import is committed.
    writeBytes(dir.path / "history.json",
          nlohmann::json::array({take("legacy take").toJSON()}).dump());
    {
        HistoryStore store(dir.path, recordings);
        ASSERT_TRUE(store.unavailable.get().has_value());
        EXPECT_TRUE(store.entries.get().empty());
        EXPECT_TRUE(fs::exists(dir.path / "history.json"));
        EXPECT_FALSE(fs::exists(dir.path / "history.json.migrated"));
        store.add(take("spoken while unavailable", 10));
        EXPECT_TRUE(store.unavailable.get().has_value());
    }
    // On quitting, what the database never took is kept with the legacy records.
    const auto kept = nlohmann::json::parse(fileBytes(dir.path / "history.json"));
    ASSERT_EQ(kept.size(), 2u);
    fs::remove(dir.path / "history.sqlite");
    HistoryStore store(dir.path, recordings);
    EXPECT_EQ(store.unavailable.get(), std::nullopt);
    std::vector<std::string> texts;
    for (const auto& d : store.entries.get()) texts.push_back(d.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"spoken while unavailable", "legacy take"}));
    EXPECT_FALSE(fs::exists(dir.path / "history.json"));
    EXPECT_TRUE(fs::exists(dir.path / "history.json.migrated"));
}

// Damage that only a write meets (a garbled full-text index passes the check at opening):
// the file is moved aside and the take that met it goes straight into the new history.
TEST(HistoryFailure, DamageFoundByAWriteMovesTheFileAsideAndKeepsThatTake) {
    TempDir dir;
    const auto file = dir.path / "history.sqlite";
    HistoryDB db(file);
    db.insert(take("before"));
    db.flush();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "UPDATE dictations_fts_data SET block = x'ffffffffffff' WHERE id = 10", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    db.insert(take("met the damage"));
    // A page read right after an insert holds it, here too.
    const auto rows = db.page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
    ASSERT_EQ(rows.size(), 1u) << "the take waits for a later write";
    EXPECT_EQ(rows[0].text, "met the damage");
    EXPECT_TRUE(fs::exists(dir.path / "history.sqlite.damaged"));
    EXPECT_EQ(db.problem(), std::nullopt);
    EXPECT_EQ(rowsOnDisk(file), 1);
}

// Dictations a database could not take by the time it closes are logged with their number;
// a database that saved everything logs no such line.
TEST(HistoryFailure, DictationsStillUnsavedAtTheEndAreLogged) {
    TempDir dir;
    auto unsavedLines = [](std::chrono::system_clock::time_point since) {
        std::vector<std::string> lines;
        for (const auto& e : platform::SystemLog::shared().entries(Log::subsystem, platform::SystemLog::Level::error,
                                                                   since))
            if (e.category == "app" && e.message.find("could not be saved") != std::string::npos)
                lines.push_back(e.message);
        return lines;
    };
    auto since = std::chrono::system_clock::now();
    fs::create_directories(dir.path / "taken");
    {
        HistoryDB db(dir.path / "taken");  // a folder: no database opens there
        db.insert(take("one"));
        db.insert(take("two"));
    }
    EXPECT_EQ(unsavedLines(since), (std::vector<std::string>{"history: 2 dictations could not be saved"}));
    since = std::chrono::system_clock::now();
    {
        HistoryDB db(dir.path / "history.sqlite");
        db.insert(take("saved"));
    }
    EXPECT_EQ(rowsOnDisk(dir.path / "history.sqlite"), 1);
    EXPECT_TRUE(unsavedLines(since).empty());
}

// A damaged file kept from an earlier run stays as it is; the next one is numbered.
TEST(HistoryFailure, AnEarlierDamagedFileIsKeptAndTheNextOneNumbered) {
    TempDir dir;
    RecordingStore recordings(dir.path / "Recordings", dir.path / "Drag");
    writeBytes(dir.path / "history.sqlite.damaged", "kept from before");
    writeBytes(dir.path / "history.sqlite", std::string(8192, 'z'));
    HistoryStore store(dir.path, recordings);
    ASSERT_TRUE(store.notice.get().has_value());
    EXPECT_NE(store.notice.get()->find("\u201chistory.sqlite.damaged-2\u201d"), std::string::npos) << *store.notice.get();
    EXPECT_EQ(fileBytes(dir.path / "history.sqlite.damaged"), "kept from before");
    EXPECT_EQ(fileBytes(dir.path / "history.sqlite.damaged-2"), std::string(8192, 'z'));
    EXPECT_EQ(store.unavailable.get(), std::nullopt);
}

// Dictations left at quitting go to "history.json"; a file of that name that cannot be read is
// kept beside it instead of being overwritten.
TEST(HistoryFailure, UnsavedDictationsDoNotOverwriteAnUnreadableLegacyFile) {
    TempDir dir;
    RecordingStore recordings(dir.path / "Recordings", dir.path / "Drag");
    fs::create_directories(dir.path / "history.sqlite");  // no database can be opened there
    writeBytes(dir.path / "history.json", "[{\"text\": \"cut off");
    {
        HistoryStore store(dir.path, recordings);
        store.add(take("spoken while unavailable", 10));
    }
    EXPECT_EQ(fileBytes(dir.path / "history.json.unreadable"), "[{\"text\": \"cut off");
    const auto kept = nlohmann::json::parse(fileBytes(dir.path / "history.json"), nullptr, false);
    ASSERT_TRUE(kept.is_array());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["text"], "spoken while unavailable");
}

// The move aside happens once a run: damage met again in the new file is reported, the take
// kept, and nothing else is moved.
TEST(HistoryFailure, ASecondDamageInOneRunIsReportedNotMovedAsideAgain) {
    TempDir dir;
    const auto file = dir.path / "history.sqlite";
    writeBytes(file, std::string(8192, 'z'));
    HistoryDB db(file);
    EXPECT_EQ(db.takeMovedAside(), dir.path / "history.sqlite.damaged");
    EXPECT_EQ(db.takeMovedAside(), std::nullopt) << "the move is told once";
    db.insert(take("first"));
    db.flush();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "UPDATE dictations_fts_data SET block = x'ffffffffffff' WHERE id = 10", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    db.insert(take("met the damage again"));
    db.flush();
    EXPECT_TRUE(db.problem().has_value());
    EXPECT_FALSE(fs::exists(dir.path / "history.sqlite.damaged-2"));
    EXPECT_EQ(db.takeMovedAside(), std::nullopt);
    const auto unsaved = db.takeUnsaved();
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_EQ(unsaved[0].text, "met the damage again");
}

// Takes that a full disk kept back are written before a take added after them, whatever their
// dates: row ids are the order of search results, so the newest take is found first.
TEST(HistoryFailure, ATakeAddedAfterABatchThatCouldNotBeWrittenComesAfterItInTheSearch) {
    TempDir dir;
    const auto file = dir.path / "history.sqlite";
    HistoryDB db(file);
    db.insert(take("report before"));
    db.flush();
    const std::string big(2 << 20, 'x');
    {
        std::error_code ec;
        const auto wal = fs::file_size(file.string() + "-wal", ec);
        FileSizeLimit full(std::max<std::uintmax_t>(fs::file_size(file), ec ? 0 : wal) + 4096);
        // Dated later than the take added after them: a date order would put them first.
        db.insert(take("report kept one " + big, 10));
        db.insert(take("report kept two", 5));
        db.flush();
        ASSERT_NE(db.problem(), std::nullopt);
    }
    db.insert(take("report after", 300));
    db.flush();
    EXPECT_EQ(db.problem(), std::nullopt);
    const auto found = db.page(std::string("report"), std::nullopt, std::nullopt, std::nullopt, 10);
    std::vector<std::string> texts;
    for (const auto& d : found) texts.push_back(d.text.substr(0, std::min<std::size_t>(d.text.size(), 15)));
    EXPECT_EQ(texts, (std::vector<std::string>{"report after", "report kept two", "report kept one", "report before"}));
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LT(found[i].rowid, found[i - 1].rowid) << i;
    // A second page goes on after the last row of the first.
    const auto next = db.page(std::string("report"), std::nullopt, std::nullopt, found[1].rowid, 10);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].text.substr(0, 15), "report kept one");
}

// A damaged history whose log still holds pages (the program was killed before they reached
// the file) goes aside with its log; the new history starts empty, and no page of the old log
// reaches it, also when a kept file of an earlier damage already holds the first names.
TEST(HistoryFailure, ADamagedFileGoesAsideWithItsLogAndNoOldPageReachesTheNewFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> before;  // left from an earlier damage
        const char* aside;                                 // where this damage goes
    };
    const std::vector<Case> cases{
        {"nothing kept from before", [](const fs::path&) {}, "history.sqlite.damaged"},
        {"a log kept from an earlier damaged file",
         [](const fs::path& d) { writeBytes(d / "history.sqlite.damaged-wal", "kept from before"); },
         "history.sqlite.damaged-2"},
        {"a folder where the kept log would go",
         [](const fs::path& d) {
             fs::create_directories(d / "history.sqlite.damaged-wal" / "inside");
         },
         "history.sqlite.damaged-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.path / "history.sqlite";
        fs::create_directories(dir.path / "writer");
        // A history on disk, then the log of a writer that died: its pages never reached the file.
        const auto live = dir.path / "writer" / "history.sqlite";
        {
            HistoryDB earlier(live);
            for (int i = 0; i < 200; ++i) earlier.insert(take("OLD-PAGE-MARK row " + std::to_string(i) + std::string(200, 'r')));
        }
        {
            sqlite3* writer = nullptr;
            ASSERT_EQ(sqlite3_open(live.c_str(), &writer), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            for (int i = 0; i < 20; ++i)
                ASSERT_EQ(sqlite3_exec(writer,
                                       ("INSERT INTO dictations(id,text,date,app,seconds,words) VALUES('" +
                                        platform::Uuid::random().string() + "', 'OLD-PAGE-MARK logged " +
                                        std::to_string(i) + std::string(300, 'o') + "', 1, 'Notes', 1, 3)")
                                           .c_str(),
                                       nullptr, nullptr, nullptr),
                          SQLITE_OK);
            fs::copy_file(live.string() + "-wal", file.string() + "-wal");
            fs::copy_file(live, file);
            sqlite3_close(writer);
        }
        // And pages of the file itself are overwritten.
        std::string bytes = fileBytes(file);
        ASSERT_GT(bytes.size(), 20000u);
        for (std::size_t i = 8192; i < bytes.size() - 4096; ++i) bytes[i] = static_cast<char>(i * 7);
        writeBytes(file, bytes);
        const std::string damaged = bytes;
        const std::string oldLog = fileBytes(file.string() + "-wal");
        ASSERT_NE(oldLog.find("OLD-PAGE-MARK"), std::string::npos);
        c.before(dir.path);
        {
            HistoryDB db(file);
            EXPECT_EQ(db.takeMovedAside(), dir.path / c.aside);
            EXPECT_EQ(db.problem(), std::nullopt);
            EXPECT_EQ(db.page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 100).size(), 0u)
                << "pages of the damaged file's log reached the new history";
            db.insert(take("new take"));
            db.flush();
            EXPECT_EQ(db.page(std::string("new"), std::nullopt, std::nullopt, std::nullopt, 10).size(), 1u);
        }
        EXPECT_TRUE(fileBytes(dir.path / c.aside) == damaged) << "the damaged file was not kept as it was";
        EXPECT_TRUE(fileBytes((dir.path / c.aside).string() + "-wal") == oldLog) << "the log was not kept with its file";
        EXPECT_EQ(rowsOnDisk(file), 1);
        for (const char* name : {"history.sqlite", "history.sqlite-wal"}) {
            std::error_code ec;
            if (fs::exists(dir.path / name, ec))
                EXPECT_EQ(fileBytes(dir.path / name).find("OLD-PAGE-MARK"), std::string::npos) << name;
        }
        if (fs::is_regular_file(dir.path / "history.sqlite.damaged-wal") && std::string(c.aside) != "history.sqlite.damaged")
            EXPECT_EQ(fileBytes(dir.path / "history.sqlite.damaged-wal"), "kept from before");
    }
}
