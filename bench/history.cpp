// History database: bulk inserts and interactive full-text search over a large history.
//
// Every statement of the history database runs on its serial queue "wendlow.history", and a
// page read waits for it there: the wall time of a page is that hop plus the SQLite work on
// the queue's thread, while the calling thread's CPU time is the hop alone. Beside the page
// figures: the hop alone (an empty block through the queue) and the page's two statements
// run directly on the calling thread over the same rows (the work without the hop).
#include "app/Store/HistoryDB.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace wendlow;

namespace {

const char* const kWords[] = {"meeting", "project", "review", "tomorrow", "budget", "design", "customer",
                              "release", "notes", "call", "email", "draft", "schedule", "team", "update"};

Dictation make(int i) {
    Dictation d;
    std::string text;
    for (int w = 0; w < 12; ++w) {
        if (w) text += ' ';
        text += kWords[(i * 7 + w * 3) % 15];
    }
    d.text = text + " " + std::to_string(i);
    d.date = dateFromSeconds(1.7e9 + i);
    d.appName = "Notes";
    d.words = 13;
    d.seconds = 4;
    return d;
}

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<HistoryDB> db;
    explicit Fixture(int rows) {
        dir = std::filesystem::temp_directory_path() / ("wendlow-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        db = std::make_unique<HistoryDB>(dir / "history.sqlite");
        for (int i = 0; i < rows; ++i) db->insert(make(i));
        db->flush();
    }
    ~Fixture() {
        db.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_Insert100k(benchmark::State& state) {
    for (auto _ : state) {
        Fixture f(100000);
        benchmark::DoNotOptimize(f.db.get());
    }
}
BENCHMARK(BM_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(1);

Fixture& searchRows() {
    static Fixture f(100000);
    return f;
}

// Wall time: the hop to the queue and the search there. CPU time: the calling thread's.
void BM_SearchPageOver100k(benchmark::State& state) {
    Fixture& f = searchRows();
    for (auto _ : state) {
        auto page = f.db->page(std::string("budget rev"), std::nullopt, std::nullopt, std::nullopt, 10);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_SearchPageOver100k)->Unit(benchmark::kMicrosecond);

// The same page with the CPU time of every thread: the queue's thread does the search.
BENCHMARK(BM_SearchPageOver100k)->Name("BM_SearchPageOver100k/process_cpu")->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The hop alone: an empty block through the history queue, waited for.
void BM_HistoryQueueHop(benchmark::State& state) {
    Fixture& f = searchRows();
    for (auto _ : state) f.db->flush();
}
BENCHMARK(BM_HistoryQueueHop)->Unit(benchmark::kMicrosecond);

// The work without the hop: the search page's two statements, prepared per call as the page
// prepares them, on a connection of the calling thread to the same file.
void BM_SearchPageWorkOver100k(benchmark::State& state) {
    Fixture& f = searchRows();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((f.dir / "history.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the history file");
        sqlite3_close_v2(db);
        return;
    }
    const std::string fts = HistoryDB::ftsQuery("budget rev");
    std::int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT rowid FROM dictations_fts WHERE dictations_fts MATCH ? AND (? IS NULL OR rowid < ?) "
                           "ORDER BY rowid DESC LIMIT ?",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, fts.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_null(st, 2);
        sqlite3_bind_null(st, 3);
        sqlite3_bind_int(st, 4, 10);
        std::string ids;
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (!ids.empty()) ids += ',';
            ids += std::to_string(sqlite3_column_int64(st, 0));
        }
        sqlite3_finalize(st);
        if (!ids.empty()) {
            sqlite3_stmt* r = nullptr;
            sqlite3_prepare_v2(db,
                               ("SELECT rowid,id,text,date,app,bundle,seconds,words,latency_ms FROM dictations WHERE "
                                "rowid IN (" + ids + ") AND date >= ? ORDER BY rowid DESC").c_str(),
                               -1, &r, nullptr);
            sqlite3_bind_double(r, 1, 0.0);
            while (sqlite3_step(r) == SQLITE_ROW) ++rows;
            sqlite3_finalize(r);
        }
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close_v2(db);
}
BENCHMARK(BM_SearchPageWorkOver100k)->Unit(benchmark::kMicrosecond);

void BM_PlainPageOver100k(benchmark::State& state) {
    static Fixture f(100000);
    for (auto _ : state) {
        auto page = f.db->page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_PlainPageOver100k)->Unit(benchmark::kMicrosecond);

}  // namespace
