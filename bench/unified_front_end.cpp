// Features of the unified recognisers' windows. Computed from scratch, a streaming window
// (left context, chunk and look-ahead) costs the whole window for every chunk; the streaming
// recogniser keeps the rows of earlier windows and computes only the frames a window adds. The
// "x_realtime" counter is seconds of new audio (one chunk per window) handled per second of
// CPU: it must stay far above 1 for every context.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "speech/ASR/Parakeet/Unified/UnifiedConfig.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedMelExtractor.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedMelFrameCache.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedStreamingWindower.hpp"

namespace {

std::vector<float> speechLike(std::size_t n) {
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.3f * std::sin(2 * M_PI * 220 * i / 16000) * std::sin(2 * M_PI * 3 * i / 16000) + noise(rng);
    return x;
}

// Arguments: chunk and look-ahead frames (left context 70).
void BM_UnifiedWindowFeatures(benchmark::State& state) {
    const auto config = ostrel::UnifiedConfig::standard(70, state.range(0), state.range(1));
    const auto extractor = ostrel::UnifiedMelExtractor::make(config.melFeatures, config.windowSamples());
    const auto window = speechLike(static_cast<std::size_t>(config.windowSamples()));
    for (auto _ : state) {
        auto features = extractor.features(window, config.windowSamples());
        benchmark::DoNotOptimize(features.first->dataAs<float>());
    }
    const double chunkSeconds = static_cast<double>(config.chunkSamples()) / 16000.0;
    state.counters["x_realtime"] =
        benchmark::Counter(chunkSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnifiedWindowFeatures)->Args({13, 13})->Args({7, 7})->Args({7, 1})->Args({2, 2})->Unit(benchmark::kMillisecond);

// The same contexts as the streaming recogniser runs them: a stream of 30 s, window after
// window as the windower plans them, each from the rows the earlier windows left.
void BM_UnifiedStreamingWindowFeatures(benchmark::State& state) {
    const auto config = ostrel::UnifiedConfig::standard(70, state.range(0), state.range(1));
    const auto extractor = ostrel::UnifiedMelExtractor::make(config.melFeatures, config.windowSamples());
    const auto audio = speechLike(480000);
    struct Window {
        std::int64_t start;
        std::int64_t valid;
        std::vector<float> buffer;
    };
    std::vector<Window> windows;
    ostrel::UnifiedStreamingWindower windower(config);
    for (std::int64_t total = 1600; total <= static_cast<std::int64_t>(audio.size()); total += 1600)
        while (const auto plan = windower.nextWindow(total, false)) {
            std::vector<float> buffer(static_cast<std::size_t>(config.windowSamples()), 0.0f);
            std::copy(audio.begin() + plan->startSample, audio.begin() + plan->endSample, buffer.begin());
            windows.push_back({plan->startSample, plan->endSample - plan->startSample, std::move(buffer)});
        }
    for (auto _ : state) {
        ostrel::UnifiedMelFrameCache cache;
        for (const auto& w : windows) {
            auto features = cache.features(extractor, w.buffer, w.valid, w.start);
            benchmark::DoNotOptimize(features.first->dataAs<float>());
        }
    }
    const double streamSeconds = static_cast<double>(windows.back().start + windows.back().valid) / 16000.0;
    state.counters["x_realtime"] =
        benchmark::Counter(streamSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["windows"] = static_cast<double>(windows.size());
}
BENCHMARK(BM_UnifiedStreamingWindowFeatures)
    ->Args({13, 13})
    ->Args({7, 7})
    ->Args({7, 1})
    ->Args({2, 2})
    ->Unit(benchmark::kMillisecond);

// The offline recogniser's 15 s window: seconds of audio per CPU second.
void BM_UnifiedOfflineWindowFeatures(benchmark::State& state) {
    const auto extractor = ostrel::UnifiedMelExtractor::make(128, 240000);
    const auto window = speechLike(240000);
    for (auto _ : state) {
        auto features = extractor.features(window, 239360);
        benchmark::DoNotOptimize(features.first->dataAs<float>());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(14.96 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnifiedOfflineWindowFeatures)->Unit(benchmark::kMillisecond);

}  // namespace
