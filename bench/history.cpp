// History database: bulk inserts and interactive full-text search over a large history.
#include "app/Store/HistoryDB.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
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

void BM_SearchPageOver100k(benchmark::State& state) {
    static Fixture f(100000);
    for (auto _ : state) {
        auto page = f.db->page(std::string("budget rev"), std::nullopt, std::nullopt, std::nullopt, 10);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_SearchPageOver100k)->Unit(benchmark::kMicrosecond);

void BM_PlainPageOver100k(benchmark::State& state) {
    static Fixture f(100000);
    for (auto _ : state) {
        auto page = f.db->page(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_PlainPageOver100k)->Unit(benchmark::kMicrosecond);

}  // namespace
