// Voice activity: segmenting an hour of chunk probabilities, the FSMN decision over an hour
// of frames, and one 256 ms detector step on the real silero weights (when scripts/setup has
// unpacked them).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/ml/Model.hpp"
#include "speech/VAD/Fsmn/FsmnVadManager.hpp"
#include "speech/VAD/VadManager.hpp"
#include "speech/VAD/VadSpeechRanges.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

// Speech of 2 to 20 s separated by pauses of 0.3 to 3 s, with noisy probabilities.
std::vector<float> speechLike(std::size_t n, double unitSeconds) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> speech(2, 20), pause(0.3, 3);
    std::uniform_real_distribution<float> jitter(0, 0.1f);
    std::vector<float> out;
    bool talking = true;
    while (out.size() < n) {
        const auto units = static_cast<std::size_t>((talking ? speech(random) : pause(random)) / unitSeconds);
        for (std::size_t i = 0; i < units && out.size() < n; ++i)
            out.push_back(talking ? 0.9f + jitter(random) : jitter(random));
        talking = !talking;
    }
    return out;
}

void BM_SegmentAnHourOfChunks(benchmark::State& state) {
    const auto probabilities = speechLike(3600 * 16000 / 4096, 0.256);
    const auto config = VadSegmentationConfig::defaults();
    for (auto _ : state) {
        auto ranges = detail::detectSpeechSampleRanges(probabilities, 3600LL * 16000, 0.85f, config);
        benchmark::DoNotOptimize(ranges.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probabilities.size()));
}
BENCHMARK(BM_SegmentAnHourOfChunks)->Unit(benchmark::kMillisecond);

void BM_FsmnDecisionOverAnHour(benchmark::State& state) {
    auto silence = speechLike(360000, 0.01);
    for (auto& v : silence) v = 1.0f - v;  // silence probabilities
    for (auto _ : state) {
        auto segments = detail::fsmnDecide(silence);
        benchmark::DoNotOptimize(segments.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(silence.size()));
}
BENCHMARK(BM_FsmnDecisionOverAnHour)->Unit(benchmark::kMillisecond);

void BM_SileroChunkStep(benchmark::State& state) {
    const char* deps = std::getenv("WENDLOW_DEPS_DIR");
    const char* home = std::getenv("HOME");
    const fs::path root = deps ? fs::path(deps) : fs::path(home ? home : "/root") / ".cache" / "wendlow-deps";
    const fs::path weights = root / "silero-vad" / "weights" / "silero_vad_16k_op15.onnx";
    if (!fs::exists(weights)) {
        state.SkipWithError("silero weights missing; run scripts/setup");
        return;
    }
    std::string pattern = (fs::temp_directory_path() / "bench-vad-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = fs::path(pattern) / "Silero.mlmodelc";
    fs::create_directories(folder);
    fs::create_symlink(weights, folder / "model.onnx");
    {
        VadManager vad(VadConfig{}, platform::ml::Model::load(folder));
        std::vector<float> chunk(VadManager::chunkSize);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        for (auto& v : chunk) v = noise(random);
        VadState carried = VadState::initial();
        for (auto _ : state) {
            auto r = vad.processChunk(chunk, carried);
            carried = std::move(r.outputState);
        }
        state.SetItemsProcessed(state.iterations());
    }
    fs::remove_all(pattern);
}
BENCHMARK(BM_SileroChunkStep)->Unit(benchmark::kMicrosecond);

}  // namespace
