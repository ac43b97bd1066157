// The Sortformer speaker-cache upkeep that runs after every model step: the steady-state update
// at the default geometry (a pop every five or six chunks, compression after each once the cache
// is full) and one compression of a 219-row cache on its own.
#include <benchmark/benchmark.h>

#include <random>

#include "speech/Diarizer/Sortformer/SortformerStateUpdater.hpp"

namespace {

using namespace ostrel;

std::vector<float> randomValues(std::size_t n, std::mt19937& rng, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

void BM_StreamingUpdateSteadyState(benchmark::State& state) {
    const auto config = SortformerConfig::defaultConfig();
    SortformerStateUpdater updater(config);
    SortformerStreamingState s(config);
    std::mt19937 rng(7);
    const auto chunk = randomValues(14 * 512, rng, -1, 1);
    updater.streamingUpdate(s, std::vector<float>(chunk.begin(), chunk.begin() + 13 * 512), randomValues(13 * 4, rng, 0, 1), 0, 7);
    // Fill the cache first so every pop compresses.
    for (int i = 0; i < 60; ++i)
        updater.streamingUpdate(s, chunk, randomValues(static_cast<std::size_t>((s.spkcacheLength + s.fifoLength + 14) * 4), rng, 0, 1), 1, 7);
    const auto preds = randomValues(static_cast<std::size_t>((188 + 46 + 14) * 4), rng, 0, 1);
    for (auto _ : state) {
        auto r = updater.streamingUpdate(s, chunk, preds, 1, 7);
        benchmark::DoNotOptimize(r.confirmed.data());
    }
}
BENCHMARK(BM_StreamingUpdateSteadyState);

void BM_CompressSpeakerCache(benchmark::State& state) {
    const auto config = SortformerConfig::defaultConfig();
    SortformerStateUpdater updater(config);
    std::mt19937 rng(11);
    SortformerStreamingState full(config);
    full.spkcacheLength = 219;
    full.spkcache = randomValues(219 * 512, rng, -1, 1);
    full.spkcachePreds = randomValues(219 * 4, rng, 0, 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto s = full;
        state.ResumeTiming();
        updater.compressSpkcache(s);
        benchmark::DoNotOptimize(s.spkcache.data());
    }
}
BENCHMARK(BM_CompressSpeakerCache);

}  // namespace
