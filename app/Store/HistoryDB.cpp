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

}  // namespace

HistoryDB::HistoryDB(const std::filesystem::path& url) {
    q_.sync([&] {
        std::error_code ec;
        std::filesystem::create_directories(url.parent_path(), ec);
        const int rc = sqlite3_open_v2(url.c_str(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            Log::app.error("sqlite open failed: %s", db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
            return;
        }
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        exec(kSchema);
    });
}

HistoryDB::~HistoryDB() {
    q_.sync([this] {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    });
}

void HistoryDB::exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (message) Log::app.error("sqlite: %s", message);
        else if (!db_) Log::app.error("sqlite: database is not open");
    }
    sqlite3_free(message);
}

void HistoryDB::insert(const Dictation& d) {
    bool first;
    {
        std::lock_guard lock(pendingMutex_);
        first = pending_.empty();
        pending_.push_back(d);
    }
    // One queued block writes every insert that arrived before it runs.
    if (first) q_.async([this] { drainPending(); });
}

void HistoryDB::drainPending() {
    std::vector<Dictation> batch;
    {
        std::lock_guard lock(pendingMutex_);
        batch.swap(pending_);
    }
    if (!db_ || batch.empty()) return;
    exec("BEGIN");
    for (const auto& d : batch) insertNow(d);
    exec("COMMIT");
}

void HistoryDB::insertNow(const Dictation& d) {
    // A stored row with the same id leaves the totals and the index through the delete
    // triggers first (REPLACE alone would skip them); the caller holds the transaction.
    sqlite3_stmt* del = nullptr;
    if (sqlite3_prepare_v2(db_, "DELETE FROM dictations WHERE id=?", -1, &del, nullptr) == SQLITE_OK) {
        const std::string id = d.id.string();
        sqlite3_bind_text(del, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(del);
    }
    sqlite3_finalize(del);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "INSERT OR REPLACE INTO dictations(id,text,date,app,bundle,seconds,words,latency_ms) "
                           "VALUES(?,?,?,?,?,?,?,?)",
                           -1, &st, nullptr) == SQLITE_OK) {
        const std::string id = d.id.string();
        sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, d.text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 3, secondsSince1970(d.date));
        sqlite3_bind_text(st, 4, d.appName.c_str(), -1, SQLITE_TRANSIENT);
        if (d.bundleID) sqlite3_bind_text(st, 5, d.bundleID->c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(st, 5);
        sqlite3_bind_double(st, 6, d.seconds);
        sqlite3_bind_int(st, 7, clamp32(d.words));
        if (d.latencyMs) sqlite3_bind_int(st, 8, clamp32(*d.latencyMs));
        else sqlite3_bind_null(st, 8);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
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
    q_.sync([] {});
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
    sqlite3_stmt* st = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        Log::app.error("sqlite page: %s", db_ ? sqlite3_errmsg(db_) : "database is not open");
        sqlite3_finalize(st);
        return out;
    }
    bind(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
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
        sqlite3_stmt* st = nullptr;
        if (!db_ || sqlite3_prepare_v2(db_,
                                       "SELECT rowid FROM dictations_fts WHERE dictations_fts MATCH ? AND (? IS NULL "
                                       "OR rowid < ?) ORDER BY rowid DESC LIMIT ?",
                                       -1, &st, nullptr) != SQLITE_OK) {
            Log::app.error("sqlite fts: %s", db_ ? sqlite3_errmsg(db_) : "database is not open");
            sqlite3_finalize(st);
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
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (!ids.empty()) ids += ',';
            ids += std::to_string(sqlite3_column_int64(st, 0));
        }
        sqlite3_finalize(st);
        if (ids.empty()) return {};
        return rows(std::string(kColumns) + " WHERE rowid IN (" + ids + ") AND date >= ? ORDER BY rowid DESC",
                    [&](sqlite3_stmt* s) { sqlite3_bind_double(s, 1, lower); });
    });
}

HistoryDB::Stats HistoryDB::stats(std::optional<Date> since) {
    return q_.sync([&] {
        Stats s;
        if (!db_) return s;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT count, words, seconds FROM totals WHERE id = 1", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            s.allCount = sqlite3_column_int64(st, 0);
            s.allWords = sqlite3_column_int64(st, 1);
            s.allSeconds = sqlite3_column_double(st, 2);
        }
        sqlite3_finalize(st);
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
