#pragma once

#include "app/Store/Dictation.hpp"
#include "platform/SerialQueue.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace wendlow {

// The dictation history: one SQLite database with the dictations, a one-row table of
// running totals kept by triggers, and an FTS5 index over the texts. Every statement runs
// on the serial queue "wendlow.history"; inserts are queued, everything else waits, so a
// read issued after an insert sees it. Failures are logged, never thrown: a batch of
// inserts that could not be committed stays queued for the next write or flush, a
// damaged file is moved aside and a new one started, and `problem()` says why the
// history cannot be read while it cannot.
class HistoryDB {
public:
    struct Stats {
        std::int64_t count = 0;
        std::int64_t words = 0;
        double seconds = 0;
        std::int64_t allCount = 0;
        std::int64_t allWords = 0;
        double allSeconds = 0;
        std::int64_t weekCount = 0;
        std::int64_t weekWords = 0;
        bool operator==(const Stats&) const = default;
    };

    explicit HistoryDB(const std::filesystem::path& url);
    ~HistoryDB();
    HistoryDB(const HistoryDB&) = delete;
    HistoryDB& operator=(const HistoryDB&) = delete;

    // Queues the insert and returns at once. A dictation whose id is stored replaces it.
    void insert(const Dictation& d);
    void remove(const std::vector<platform::Uuid>& ids);
    void clear();

    // One page, newest first. Without a search text: ordered by date, continued with
    // `before` (the last row's date) and `beforeRow` (its row id). With a search text:
    // full-text matches ordered by row id, continued with `beforeRow`.
    std::vector<Dictation> page(const std::optional<std::string>& query, std::optional<Date> since,
                                std::optional<Date> before, std::optional<std::int64_t> beforeRow, int limit);
    Stats stats(std::optional<Date> since);

    // Waits until every queued insert ran (tests, shutdown), trying a kept batch again.
    void flush();

    // Inserts and commits `records` at once; false (nothing stored) when that failed.
    bool insertAll(const std::vector<Dictation>& records);
    // Why the history cannot be read or written just now; none while it works.
    std::optional<std::string> problem();
    // Where a damaged database was moved, once: the first call after the move returns it.
    std::optional<std::filesystem::path> takeMovedAside();
    // The inserts not stored yet (after a failed commit), taken out of the queue.
    std::vector<Dictation> takeUnsaved();

    // How long a statement waits for another connection's lock, milliseconds.
    static constexpr int busyTimeoutMs = 5000;
    // The wait the open connection was given, as SQLite reports it; none while no database is open.
    std::optional<int> connectionBusyTimeout();

    // The FTS5 query for a search text: each token quoted, its quotes doubled, as a prefix.
    static std::string ftsQuery(const std::string& trimmedText);
    // Trims the Unicode space separators and tabs, not line breaks.
    static std::string trimHorizontal(const std::string& text);

private:
    bool open();
    void close();
    // A damaged file found by `code`: moved aside and a new database opened.
    bool recoverFrom(int code);
    bool exec(const std::string& sql);
    // Records a failed step of `what` (and recovers from damage); always false.
    bool failed(const char* what, int code);
    std::vector<Dictation> rows(const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind);
    bool insertNow(const Dictation& d);
    bool writeBatch(const std::vector<Dictation>& batch);
    void drainPending();

    // Inserts queued since the last drain, written together in one transaction.
    std::mutex pendingMutex_;
    std::vector<Dictation> pending_;
    bool drainQueued_ = false;

    const std::filesystem::path url_;
    std::optional<std::string> problem_;
    std::optional<std::filesystem::path> movedAside_;
    bool movedAsideTaken_ = false;
    sqlite3* db_ = nullptr;
    platform::SerialQueue q_{"wendlow.history"};
};

}  // namespace wendlow
