// Streaming speaker timeline and diarization error rate over an hour of speech.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "speech/Diarizer/DiarizationDER.hpp"
#include "speech/Diarizer/DiarizerTimeline.hpp"

namespace {

// One hour of 80 ms frames for four slots: each slot talks in its own rhythm.
std::vector<float> hourOfPredictions() {
    std::vector<float> v;
    for (int f = 0; f < 45000; ++f)
        for (int s = 0; s < 4; ++s) v.push_back(std::sin(0.013f * static_cast<float>(f) * static_cast<float>(s + 1)) > 0.3f ? 0.9f : 0.1f);
    return v;
}

void BM_TimelineStreamsAnHour(benchmark::State& state) {
    const auto all = hourOfPredictions();
    const std::size_t chunk = 6 * 4;
    const std::vector<float> lookAhead(7 * 4, 0.6f);
    for (auto _ : state) {
        ostrel::DiarizerTimeline timeline(ostrel::DiarizerTimelineConfig::sortformerDefault());
        for (std::size_t at = 0; at < all.size(); at += chunk)
            benchmark::DoNotOptimize(timeline.addPredictions(
                {all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + chunk)},
                lookAhead));
        timeline.finalize();
    }
}
BENCHMARK(BM_TimelineStreamsAnHour)->Unit(benchmark::kMillisecond);

void BM_ErrorRateOfAnHour(benchmark::State& state) {
    std::vector<ostrel::DERSpeakerSegment> ref, hyp;
    for (int i = 0; i < 1200; ++i) {
        const double t = i * 3.0;
        ref.push_back({std::string(1, static_cast<char>('A' + i % 4)), t, t + 2.5});
        hyp.push_back({std::string(1, static_cast<char>('W' + (i + 1) % 4)), t + 0.2, t + 2.8});
    }
    for (auto _ : state) benchmark::DoNotOptimize(ostrel::DiarizationDER::compute(ref, hyp, 0.01, 0.25));
}
BENCHMARK(BM_ErrorRateOfAnHour)->Unit(benchmark::kMillisecond);

}  // namespace
