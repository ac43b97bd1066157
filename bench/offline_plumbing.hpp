#pragma once

// What the offline recognisers' benchmarks share: one transcription is timed whole and, apart,
// the same model calls with inputs of the same shapes are timed alone. The counters give, per
// second of audio, the whole, the model calls, and what lies outside them (feature extraction,
// array building and copying, decoding rules, merging, text).

#include <benchmark/benchmark.h>

#include <chrono>

namespace ostrel::bench {

template <class Transcribe, class ModelCalls>
void timeOutsideModels(benchmark::State& st, double audioSeconds, Transcribe&& transcribe, ModelCalls&& modelCalls) {
    using Clock = std::chrono::steady_clock;
    double whole = 0, models = 0;
    for (auto _ : st) {
        const auto start = Clock::now();
        transcribe();
        const auto transcribed = Clock::now();
        modelCalls();
        const auto called = Clock::now();
        const double w = std::chrono::duration<double>(transcribed - start).count();
        st.SetIterationTime(w);
        whole += w;
        models += std::chrono::duration<double>(called - transcribed).count();
    }
    const double perAudioSecond = 1e3 / static_cast<double>(st.iterations()) / audioSeconds;
    st.counters["whole_ms_per_audio_s"] = whole * perAudioSecond;
    st.counters["models_ms_per_audio_s"] = models * perAudioSecond;
    st.counters["outside_ms_per_audio_s"] = (whole - models) * perAudioSecond;
}

}  // namespace ostrel::bench
