// Log-mel features against the real-time budget on one core. The "x_realtime" counter is
// seconds of audio processed per second of CPU: it must stay far above 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

namespace {

std::vector<float> speechLike(std::size_t n, int rate) {
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.3f * std::sin(2 * M_PI * 220 * i / rate) * std::sin(2 * M_PI * 3 * i / rate) + noise(rng);
    return x;
}

void realtime(benchmark::State& state, double audioSeconds) {
    state.counters["x_realtime"] =
        benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Whole utterances, mel-major (the recognisers' front end): 128 mels, nFFT 512, hop 160.
void BM_LogMelFlat(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    const auto audio = speechLike(static_cast<std::size_t>(seconds * 16000), 16000);
    ostrel::AudioMelSpectrogram mel(16000, 128, 512, 160, 400, 0.97f, 1);
    for (auto _ : state) {
        auto r = mel.computeFlat(audio, 0);
        benchmark::DoNotOptimize(r.mel.data());
    }
    realtime(state, seconds);
}
BENCHMARK(BM_LogMelFlat)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);

// Frame-major with a padded frame count, as the streaming recognisers call it.
void BM_LogMelTransposed(benchmark::State& state) {
    const auto audio = speechLike(16000 * 15, 16000);
    ostrel::AudioMelSpectrogram mel(16000, 128, 512, 160, 400, 0.97f, 8);
    for (auto _ : state) {
        auto r = mel.computeFlatTransposed(audio, 0, ostrel::AudioMelSpectrogram::PaddingMode::center, 1504);
        benchmark::DoNotOptimize(r.mel.data());
    }
    realtime(state, 15.0);
}
BENCHMARK(BM_LogMelTransposed)->Unit(benchmark::kMillisecond);

// Live audio: one call per 160 ms capture buffer, carrying the previous sample over.
void BM_LogMelStreamingBuffers(benchmark::State& state) {
    const auto audio = speechLike(16000 * 10, 16000);
    ostrel::AudioMelSpectrogram mel(16000, 128, 512, 160, 400, 0.97f, 1);
    const std::size_t block = 2560;
    for (auto _ : state) {
        float last = 0;
        for (std::size_t at = 0; at + block <= audio.size(); at += block) {
            auto r = mel.computeFlat(std::span<const float>(audio).subspan(at, block), last);
            last = audio[at + block - 1];
            benchmark::DoNotOptimize(r.mel.data());
        }
    }
    realtime(state, 10.0);
}
BENCHMARK(BM_LogMelStreamingBuffers)->Unit(benchmark::kMillisecond);

// The plain path (nested arrays, fresh buffers per call).
void BM_LogMelPlain(benchmark::State& state) {
    const auto audio = speechLike(16000 * 15, 16000);
    ostrel::AudioMelSpectrogram mel(16000, 128, 512, 160, 400, 0.97f, 1);
    for (auto _ : state) {
        auto r = mel.compute(audio);
        benchmark::DoNotOptimize(r.mel.data());
    }
    realtime(state, 15.0);
}
BENCHMARK(BM_LogMelPlain)->Unit(benchmark::kMillisecond);

// Rate conversion of a recording to the model rate, for scale.
void BM_Resample44kTo16k(benchmark::State& state) {
    const auto audio = speechLike(44100 * 10, 44100);
    ostrel::AudioConverter converter;
    for (auto _ : state) {
        auto r = converter.resample(audio, 44100);
        benchmark::DoNotOptimize(r.data());
    }
    realtime(state, 10.0);
}
BENCHMARK(BM_Resample44kTo16k)->Unit(benchmark::kMillisecond);

}  // namespace
