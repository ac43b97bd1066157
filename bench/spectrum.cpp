// The capture path per buffer: spectrum bands, and the whole recorder callback (level,
// bands, conversion to 16 kHz) on a scripted 48 kHz input. Real time is 512 frames in
// 10.7 ms at 48 kHz (320 samples in 20 ms on the queue path).
#include "app/Capture/AudioRecorder.hpp"
#include "app/Capture/Resampler.hpp"
#include "app/Capture/Spectrum.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<float> noise(std::size_t n) {
    std::vector<float> v(n);
    unsigned x = 12345;
    for (auto& s : v) {
        x = x * 1103515245u + 12345u;
        s = static_cast<float>((x >> 8) & 0xFFFF) / 32768.0f - 1.0f;
    }
    return v;
}

void BM_SpectrumAnalyze(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const auto frames = static_cast<std::size_t>(state.range(1));
    wendlow::Spectrum spectrum(10, rate);
    auto samples = noise(frames);
    for (auto _ : state) benchmark::DoNotOptimize(spectrum.analyze(samples.data(), frames, 0.8f).data());
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(frames) / rate,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SpectrumAnalyze)->Args({48000, 512})->Args({16000, 320})->Args({44100, 4800});

void BM_Resample48kTo16k(benchmark::State& state) {
    wendlow::Resampler r(48000, 1, 16000);
    auto in = noise(512);
    std::vector<float> out(r.maxOutput(512));
    for (auto _ : state) benchmark::DoNotOptimize(r.process(in.data(), 512, out.data(), out.size()));
    state.counters["realtime_x"] =
        benchmark::Counter(512.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Resample48kTo16k);

void BM_RecorderCallback48k(benchmark::State& state) {
    auto input = std::make_shared<platform::ScriptedAudioInput>();
    input->setDevices({platform::ScriptedAudioInput::makeDevice("mic", "Mic", 48000, 1, true)}, "mic");
    wendlow::AudioRecorder::Backends b;
    b.input = input;
    b.background = [](std::function<void()> job) { job(); };
    wendlow::AudioRecorder recorder(b);
    recorder.onLevel = [](float) {};
    recorder.onBands = [](const std::vector<float>&) {};
    recorder.start();
    auto block = noise(512);
    std::size_t buffers = 0;
    for (auto _ : state) {
        input->feed(block.data(), 512);
        // Keep the take within its reserved 30 s.
        if (++buffers == 2500) {
            state.PauseTiming();
            recorder.start();
            buffers = 0;
            state.ResumeTiming();
        }
    }
    recorder.stop();
    state.counters["realtime_x"] =
        benchmark::Counter(512.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RecorderCallback48k);

}  // namespace
