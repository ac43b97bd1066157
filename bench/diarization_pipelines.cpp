// The online and the offline diarization pipelines end to end on the tests' scripted stand-in
// models, which cost next to nothing per call: what remains is the pipelines' own work (audio
// slicing, masks, clustering, timeline and turn building) plus the runtime's call overhead.
// Counters: seconds of it per hour of audio, the audio each iteration covers, and the turns found.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "Diarizer/support/ScriptedDiarizerModels.hpp"
#include "Diarizer/support/ScriptedOfflineModels.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Core/DiarizerManager.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerManager.hpp"
#include "speech/ModelNames.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

constexpr double kAudioSeconds = 600;  // ten minutes per iteration

// Two voices (the stand-ins tell them apart by level) taking turns of 4 to 9 s, with pauses.
std::vector<std::pair<double, float>> conversation() {
    std::vector<std::pair<double, float>> pieces;
    double t = 0;
    for (int turn = 0; t < kAudioSeconds; ++turn) {
        const double talk = 4.0 + (turn * 7 % 6), pause = (turn % 3) * 0.5;
        pieces.push_back({talk, turn % 2 == 0 ? 0.1f : 0.2f});
        pieces.push_back({pause, 0.0f});
        t += talk + pause;
    }
    return pieces;
}

void report(benchmark::State& state, double seconds, std::size_t samples, std::size_t turns) {
    state.counters["turns"] = static_cast<double>(turns);
    const double audioHours = static_cast<double>(samples) / 16000.0 / 3600.0;
    state.counters["s_per_audio_hour"] = seconds / static_cast<double>(state.iterations()) / audioHours;
    state.counters["audio_hours"] = audioHours;
}

void BM_OnlinePipelinePerAudioHour(benchmark::State& state) {
    platform::ml::testing::TempFolder tmp;
    testing::writeScriptedDiarizerModels(tmp / "models");
    const auto audio = testing::scriptedAudio(conversation());
    DiarizerManager manager;
    manager.initialize(DiarizerModels::load(tmp / "models" / ModelNames::Diarizer::segmentationFile,
                                            tmp / "models" / ModelNames::Diarizer::embeddingFile));
    double seconds = 0;
    std::size_t turns = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto result = manager.performCompleteDiarization(audio, 16000);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        turns = result.segments.size();
        benchmark::DoNotOptimize(result.segments.data());
    }
    report(state, seconds, audio.size(), turns);
}
BENCHMARK(BM_OnlinePipelinePerAudioHour)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OfflinePipelinePerAudioHour(benchmark::State& state) {
    platform::ml::testing::TempFolder tmp;
    testing::writeOfflineModels(tmp / "speaker-diarization");
    const auto audio = testing::scriptedAudio(conversation());
    OfflineDiarizerManager manager(OfflineDiarizerConfig{});
    manager.prepareModelsFromFolder(tmp / "speaker-diarization");
    double seconds = 0;
    std::size_t turns = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto result = manager.process(audio);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        turns = result.segments.size();
        benchmark::DoNotOptimize(result.segments.data());
    }
    report(state, seconds, audio.size(), turns);
}
BENCHMARK(BM_OfflinePipelinePerAudioHour)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
