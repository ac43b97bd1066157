// The Kokoro stage chain on scripted stage models: what the program itself spends between the
// seven predictions (input building, float16/float32 copies of every output) as the frame count grows.

#include <benchmark/benchmark.h>

#include <map>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneSynthesizer.hpp"

namespace {

namespace kokoro = ostrel::testing::kokoro;

class FolderModels : public ostrel::KokoroAneStageModels {
public:
    explicit FolderModels(const std::filesystem::path& dir) {
        for (auto s : ostrel::kokoro_ane_stage::allCases)
            models_[s] = platform::ml::Model::load(dir / ostrel::kokoro_ane_stage::bundleName(s));
    }
    std::shared_ptr<platform::ml::Model> model(ostrel::KokoroAneStage stage) const override { return models_.at(stage); }

private:
    std::map<ostrel::KokoroAneStage, std::shared_ptr<platform::ml::Model>> models_;
};

// Arg: phoneme characters; each lasts 3 frames (600 samples a frame).
void BM_KokoroChain(benchmark::State& state) {
    platform::ml::testing::TempFolder dir;
    kokoro::writeStageBundles(dir.path(), kokoro::uniformDurations(3.0f));
    const FolderModels models(dir.path());
    std::vector<std::int32_t> ids{0};
    for (int i = 0; i < state.range(0); ++i) ids.push_back(kokoro::idOf("a"));
    ids.push_back(0);
    const std::vector<float> style(128, 0.1f);
    for (auto _ : state) {
        auto result = ostrel::KokoroAneSynthesizer::synthesize(ids, style, style, 1.0f, models);
        benchmark::DoNotOptimize(result.samples.data());
    }
    state.counters["frames"] = static_cast<double>(2 + 3 * state.range(0));
}
BENCHMARK(BM_KokoroChain)->Arg(10)->Arg(100)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
