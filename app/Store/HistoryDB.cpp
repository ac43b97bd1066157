#include "app/Store/HistoryDB.hpp"

#include "app/Support/Log.hpp"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <climits>

namespace wendlow {

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS dictations(\n"
    "    id TEXT PRIMARY KEY, text TEXT NOT NULL, date REAL NOT NULL,\n"
    "    app TEXT NOT NULL, bundle TEXT, seconds REAL NOT NULL, words INTEGER NOT NULL, latency_ms INTEGER\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS dictations_date ON dictations(date DESC);\n"
    "CREATE INDEX IF NOT EXISTS dictations_date_words ON dictations(date, words, seconds);\n"
    "CREATE TABLE IF NOT EXISTS totals(id INTEGER PRIMARY KEY CHECK (id = 1), count INTEGER NOT NULL, words "
    "INTEGER NOT NULL, seconds REAL NOT NULL);\n"
    "INSERT OR IGNORE INTO totals(id, count, words, seconds)\n"
    "    SELECT 1, COUNT(*), COALESCE(SUM(words),0), COALESCE(SUM(seconds),0) FROM dictations;\n"
    "CREATE TRIGGER IF NOT EXISTS t_ai AFTER INSERT ON dictations BEGIN\n"
    "    UPDATE totals SET count = count + 1, words = words + new.words, seconds = seconds + new.seconds WHERE id "
    "= 1; END;\n"
    "CREATE TRIGGER IF NOT EXISTS t_ad AFTER DELETE ON dictations BEGIN\n"
    "    UPDATE totals SET count = count - 1, words = words - old.words, seconds = seconds - old.seconds WHERE id "
    "= 1; END;\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS dictations_fts USING fts5(text, content='dictations', "
    "content_rowid='rowid', tokenize='porter unicode61');\n"
    "CREATE TRIGGER IF NOT EXISTS d_ai AFTER INSERT ON dictations BEGIN\n"
    "    INSERT INTO dictations_fts(rowid, text) VALUES (new.rowid, new.text); END;\n"
    "CREATE TRIGGER IF NOT EXISTS d_ad AFTER DELETE ON dictations BEGIN\n"
    "    INSERT INTO dictations_fts(dictations_fts, rowid, text) VALUES('delete', old.rowid, old.text); END;\n";

const char* const kColumns = "SELECT rowid,id,text,date,app,bundle,seconds,words,latency_ms FROM dictations";

int clamp32(std::int64_t v) {
    return static_cast<int>(std::max<std::int64_t>(INT_MIN, std::min<std::int64_t>(INT_MAX, v)));
}

std::string columnText(sqlite3_stmt* st, int i) {
    const auto* p = sqlite3_column_text(st, i);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
             : std::string();
}

bool isDamagedFileCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The files SQLite keeps beside a database, which go wherever the database goes.
constexpr const char* kCompanions[] = {"-wal", "-journal"};

bool taken(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// "history.sqlite.damaged", or with "-2", "-3", ... when that name or one of its companions'
// names is taken (a log kept from an earlier damaged file is never overwritten).
std::filesystem::path damagedFileName(const std::filesystem::path& file) {
    for (int n = 1;; ++n) {
        const std::string p = file.string() + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
        bool free = !taken(p);
        for (const char* suffix : kCompanions) free = free && !taken(p + suffix);
        if (free) return p;
    }
}

}  // namespace

HistoryDB::HistoryDB(const std::filesystem::path& url) : url_(url) {
    q_.sync([&] {
        std::error_code ec;
        std::filesystem::create_directories(url_.parent_path(), ec);
        open();
    });
}

HistoryDB::~HistoryDB() {
    q_.sync([this] {
        drainPending();
        close();
    });
    std::lock_guard lock(pendingMutex_);
    if (!pending_.empty())
        Log::app.error("history: %ld dictations could not be saved", static_cast<long>(pending_.size()));
}

bool HistoryDB::open() {
    const int rc = sqlite3_open_v2(url_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        Log::app.error("sqlite open failed: %s", why.c_str());
        close();
        problem_ = why;
        return false;
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // The first statements read the file: a damaged one shows here or in the check.
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") || !exec(kSchema)) return false;
    sqlite3_stmt* st = nullptr;
    int code = sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &st, nullptr);
    if (code == SQLITE_OK) code = sqlite3_step(st);
    const std::string verdict = code == SQLITE_ROW ? columnText(st, 0) : std::string();
    sqlite3_finalize(st);
    if (code != SQLITE_ROW) return failed("quick_check", code);
    if (verdict != "ok") {
        Log::app.error("sqlite quick_check: %s", verdict.c_str());
        return recoverFrom(SQLITE_CORRUPT);
    }
    problem_.reset();
    return true;
}

void HistoryDB::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool HistoryDB::recoverFrom(int code) {
    if (!isDamagedFileCode(code) || movedAside_) return false;  // one move per run: never a loop of them
    // Closing the last connection would copy the log's pages into the damaged file and remove the
    // log: both go aside as they are instead.
    if (db_) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    close();
    const std::filesystem::path aside = damagedFileName(url_);
    std::error_code ec;
    std::filesystem::rename(url_, aside, ec);
    if (ec) {
        Log::app.error("history: cannot move the damaged %s aside: %s", url_.c_str(), ec.message().c_str());
        problem_ = "The history file " + url_.string() + " is damaged and cannot be moved aside: " + ec.message();
        return false;
    }
    for (const char* suffix : kCompanions) {
        std::error_code e;
        if (!taken(url_.string() + suffix)) continue;
        std::filesystem::rename(url_.string() + suffix, aside.string() + suffix, e);
        if (!e) continue;
        // A log left beside the new file would replay the damaged file's pages into it: put the
        // file back (what was moved already stays aside) and start nothing.
        std::error_code back;
        std::filesystem::rename(aside, url_, back);
        Log::app.error("history: cannot move %s%s aside: %s", url_.c_str(), suffix, e.message().c_str());
        problem_ = "The history file " + url_.string() + " is damaged and its " + suffix +
                   " file cannot be moved aside: " + e.message();
        return false;
    }
    std::error_code e;
    std::filesystem::remove(url_.string() + "-shm", e);
    movedAside_ = aside;
    Log::app.error("history: %s was damaged (%s); moved to %s, starting a new one", url_.c_str(), sqlite3_errstr(code),
                   aside.c_str());
    return open();
}

bool HistoryDB::exec(const std::string& sql) {
    if (!db_) return false;
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    return rc == SQLITE_OK || failed("exec", rc);
}

bool HistoryDB::failed(const char* what, int code) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : "database is not open";
    Log::app.error("sqlite %s: %s", what, why.c_str());
    if (!isDamagedFileCode(code) || !recoverFrom(code)) problem_ = why;
    return false;
}

void HistoryDB::insert(const Dictation& d) {
    bool queue;
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(d);
        queue = !drainQueued_;
        drainQueued_ = true;
    }
    // One queued block writes every insert that arrived before it runs.
    if (queue) q_.async([this] { drainPending(); });
}

void HistoryDB::drainPending() {
    std::vector<Dictation> batch;
    {
        std::lock_guard lock(pendingMutex_);
        batch.swap(pending_);
        drainQueued_ = false;
    }
    if (batch.empty()) return;
    if (writeBatch(batch)) return;
    // Kept, in order and ahead of later inserts, for the next write or flush.
    Log::app.error("history: %ld dictations not saved yet; kept for a retry", static_cast<long>(batch.size()));
    std::lock_guard lock(pendingMutex_);
    pending_.insert(pending_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
}

bool HistoryDB::writeBatch(const std::vector<Dictation>& batch) {
    if (!db_) return false;
    // Written whole or not at all; a damaged file found on the way is replaced and the batch goes to the new one.
    for (int round = 0; round < 2; ++round) {
        const bool hadMoved = movedAside_.has_value();
        bool ok = exec("BEGIN IMMEDIATE");
        for (std::size_t i = 0; ok && i < batch.size(); ++i) ok = insertNow(batch[i]);
        if (ok) ok = exec("COMMIT");
        if (ok) {
            problem_.reset();
            return true;
        }
        if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!db_ || movedAside_.has_value() == hadMoved) return false;
    }
    return false;
}

bool HistoryDB::insertAll(const std::vector<Dictation>& records) {
    return q_.sync([&] {
        drainPending();
        return writeBatch(records);
    });
}

std::optional<std::string> HistoryDB::problem() {
    return q_.sync([this] { return problem_; });
}

std::optional<std::filesystem::path> HistoryDB::takeMovedAside() {
    return q_.sync([this]() -> std::optional<std::filesystem::path> {
        if (!movedAside_ || movedAsideTaken_) return std::nullopt;
        movedAsideTaken_ = true;
        return movedAside_;
    });
}

std::optional<int> HistoryDB::connectionBusyTimeout() {
    return q_.sync([this]() -> std::optional<int> {
        if (!db_) return std::nullopt;
        sqlite3_stmt* st = nullptr;
        std::optional<int> ms;
        if (sqlite3_prepare_v2(db_, "PRAGMA busy_timeout", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            ms = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return ms;
    });
}

std::vector<Dictation> HistoryDB::takeUnsaved() {
    return q_.sync([this] {
        std::lock_guard lock(pendingMutex_);
        std::vector<Dictation> out;
        out.swap(pending_);
        return out;
    });
}

bool HistoryDB::insertNow(const Dictation& d) {
    // A stored row with the same id leaves the totals and the index through the delete
    // triggers first (REPLACE alone would skip them); the caller holds the transaction.
    const std::string id = d.id.string();
    sqlite3_stmt* del = nullptr;
    int rc = sqlite3_prepare_v2(db_, "DELETE FROM dictations WHERE id=?", -1, &del, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(del, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(del);
    sqlite3_finalize(del);
    if (rc != SQLITE_DONE) return failed("delete", rc);
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db_,
                            "INSERT OR REPLACE INTO dictations(id,text,date,app,bundle,seconds,words,latency_ms) "
                            "VALUES(?,?,?,?,?,?,?,?)",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        int bound = sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        bound |= sqlite3_bind_text(st, 2, d.text.c_str(), -1, SQLITE_TRANSIENT);
        bound |= sqlite3_bind_double(st, 3, secondsSince1970(d.date));
        bound |= sqlite3_bind_text(st, 4, d.appName.c_str(), -1, SQLITE_TRANSIENT);
        bound |= d.bundleID ? sqlite3_bind_text(st, 5, d.bundleID->c_str(), -1, SQLITE_TRANSIENT)
                            : sqlite3_bind_null(st, 5);
        bound |= sqlite3_bind_double(st, 6, d.seconds);
        bound |= sqlite3_bind_int(st, 7, clamp32(d.words));
        bound |= d.latencyMs ? sqlite3_bind_int(st, 8, clamp32(*d.latencyMs)) : sqlite3_bind_null(st, 8);
        rc = bound == SQLITE_OK ? sqlite3_step(st) : SQLITE_ERROR;
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE || failed("insert", rc);
}

void HistoryDB::remove(const std::vector<platform::Uuid>& ids) {
    if (ids.empty()) return;
    q_.sync([&] {
        exec("BEGIN");
        sqlite3_stmt* st = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_, "DELETE FROM dictations WHERE id=?", -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            exec("ROLLBACK");
            return;
        }
        for (const auto& id : ids) {
            sqlite3_reset(st);
            const std::string s = id.string();
            sqlite3_bind_text(st, 1, s.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
        exec("COMMIT");
    });
}

void HistoryDB::clear() {
    q_.sync([&] {
        exec("DELETE FROM dictations; UPDATE totals SET count = 0, words = 0, seconds = 0 WHERE id = 1; "
             "INSERT INTO dictations_fts(dictations_fts) VALUES('rebuild'); VACUUM;");
    });
}

void HistoryDB::flush() {
    q_.sync([this] { drainPending(); });
}

std::string HistoryDB::trimHorizontal(const std::string& text) {
    auto isHorizontal = [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; };
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !isHorizontal(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(text.data(), 0, prev, c);
        if (c < 0 || !isHorizontal(c)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string HistoryDB::ftsQuery(const std::string& text) {
    std::string out;
    std::string token;
    auto flush = [&] {
        if (token.empty()) return;
        if (!out.empty()) out += ' ';
        out += '"';
        for (char c : token) {
            if (c == '"') out += "\"\"";
            else out += c;
        }
        out += "\"*";
        token.clear();
    };
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && (u_isUWhiteSpace(c) || c == 0x85)) flush();
        else token.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    flush();
    return out;
}

std::vector<Dictation> HistoryDB::rows(const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind) {
    std::vector<Dictation> out;
    if (!db_) return out;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        failed("page", rc);
        return out;
    }
    bind(st);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Dictation d;
        d.rowid = sqlite3_column_int64(st, 0);
        if (auto id = platform::Uuid::parse(columnText(st, 1))) d.id = *id;
        d.text = columnText(st, 2);
        d.date = dateFromSeconds(sqlite3_column_double(st, 3));
        d.appName = columnText(st, 4);
        if (sqlite3_column_type(st, 5) != SQLITE_NULL) d.bundleID = columnText(st, 5);
        d.seconds = sqlite3_column_double(st, 6);
        d.words = sqlite3_column_int(st, 7);
        if (sqlite3_column_type(st, 8) != SQLITE_NULL) d.latencyMs = sqlite3_column_int(st, 8);
        out.push_back(std::move(d));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        failed("page", rc);
        return {};
    }
    problem_.reset();
    return out;
}

std::vector<Dictation> HistoryDB::page(const std::optional<std::string>& query, std::optional<Date> since,
                                       std::optional<Date> before, std::optional<std::int64_t> beforeRow,
                                       int limit) {
    return q_.sync([&]() -> std::vector<Dictation> {
        const std::string text = trimHorizontal(query.value_or(""));
        const double lower = since ? secondsSince1970(*since) : 0.0;
        if (text.empty()) {
            // The cursor is the pair (date, rowid): rows that share the last row's date
            // are neither skipped nor repeated at a page boundary.
            return rows(std::string(kColumns) +
                            " WHERE (?1 IS NULL OR date < ?1 OR (date = ?1 AND ?2 IS NOT NULL AND rowid < ?2))"
                            " AND date >= ?3 ORDER BY date DESC, rowid DESC LIMIT ?4",
                        [&](sqlite3_stmt* st) {
                            if (before) sqlite3_bind_double(st, 1, secondsSince1970(*before));
                            else sqlite3_bind_null(st, 1);
                            if (before && beforeRow) sqlite3_bind_int64(st, 2, *beforeRow);
                            else sqlite3_bind_null(st, 2);
                            sqlite3_bind_double(st, 3, lower);
                            sqlite3_bind_int(st, 4, limit);
                        });
        }
        if (!db_) return {};
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_,
                                    "SELECT rowid FROM dictations_fts WHERE dictations_fts MATCH ? AND (? IS NULL "
                                    "OR rowid < ?) ORDER BY rowid DESC LIMIT ?",
                                    -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            failed("fts", rc);
            return {};
        }
        const std::string fts = ftsQuery(text);
        sqlite3_bind_text(st, 1, fts.c_str(), -1, SQLITE_TRANSIENT);
        if (beforeRow) {
            sqlite3_bind_int64(st, 2, *beforeRow);
            sqlite3_bind_int64(st, 3, *beforeRow);
        } else {
            sqlite3_bind_null(st, 2);
            sqlite3_bind_null(st, 3);
        }
        sqlite3_bind_int(st, 4, limit);
        std::string ids;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (!ids.empty()) ids += ',';
            ids += std::to_string(sqlite3_column_int64(st, 0));
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            failed("fts", rc);
            return {};
        }
        if (ids.empty()) {
            problem_.reset();
            return {};
        }
        return rows(std::string(kColumns) + " WHERE rowid IN (" + ids + ") AND date >= ? ORDER BY rowid DESC",
                    [&](sqlite3_stmt* s) { sqlite3_bind_double(s, 1, lower); });
    });
}

HistoryDB::Stats HistoryDB::stats(std::optional<Date> since) {
    return q_.sync([&] {
        Stats s;
        if (!db_) return s;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, "SELECT count, words, seconds FROM totals WHERE id = 1", -1, &st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            s.allCount = sqlite3_column_int64(st, 0);
            s.allWords = sqlite3_column_int64(st, 1);
            s.allSeconds = sqlite3_column_double(st, 2);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW) {
            failed("stats", rc);
            return Stats{};
        }
        auto range = [&](double lower, std::int64_t& count, std::int64_t& words, double* seconds) {
            sqlite3_stmt* r = nullptr;
            if (sqlite3_prepare_v2(db_,
                                   "SELECT COUNT(*), COALESCE(SUM(words),0), COALESCE(SUM(seconds),0) FROM "
                                   "dictations WHERE date >= ?",
                                   -1, &r, nullptr) == SQLITE_OK) {
                sqlite3_bind_double(r, 1, lower);
                if (sqlite3_step(r) == SQLITE_ROW) {
                    count = sqlite3_column_int64(r, 0);
                    words = sqlite3_column_int64(r, 1);
                    if (seconds) *seconds = sqlite3_column_double(r, 2);
                }
            }
            sqlite3_finalize(r);
        };
        const double weekAgo = secondsSince1970(std::chrono::system_clock::now()) - 604800.0;
        range(weekAgo, s.weekCount, s.weekWords, nullptr);
        if (!since) {
            s.count = s.allCount;
            s.words = s.allWords;
            s.seconds = s.allSeconds;
        } else {
            range(secondsSince1970(*since), s.count, s.words, &s.seconds);
        }
        return s;
    });
}

}  // namespace wendlow
