// The PocketTTS frame loop on 24-layer stand-ins whose models do nothing but hand their caches on:
// what the program spends per 80 ms frame around the model calls. Every prediction of a model
// that takes no state (the conditioning, the flow-LM step, the flow decoder, the Mimi decoder) is
// timed where the program makes it (the link wraps platform::ml::Model::prediction for this
// benchmark); "outside_models_ms" is the loop's time per frame less that time.
// BM_PocketTtsStepCaches shows what writing the caches into two sets of arrays that trade places
// saves against a new set of caches every step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "timed_predictions.hpp"
#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/TTS/PocketTTS/PocketTtsKVCache.hpp"
#include "speech/TTS/PocketTTS/PocketTtsLayerKeys.hpp"
#include "speech/TTS/PocketTTS/PocketTtsManager.hpp"
#include "speech/TTS/PocketTTS/PocketTtsModelStore.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

namespace {

namespace fs = std::filesystem;
namespace synth = ostrel::PocketTtsSynthesizer;
constexpr int kLayers = 24;
// One chunk of ten words without end of speech runs to its cap: (10 + 2) x 12.5 = 150 frames.
constexpr const char* kText = "aa bb cc dd ee ff gg hh ii jj";
constexpr int kFrames = 150;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_PocketTtsFrameLoop(benchmark::State& state) {
    platform::ml::testing::TempFolder tmp;
    // A 24-layer pack (the voice-cloning backfills of such a pack are placed beforehand).
    const fs::path root = tmp.path() / "Models" / "pocket-tts" / "v2.1" / "french_24l";
    ostrel::testing::writeTinyPack(root, {.layers = kLayers, .eos = ostrel::testing::EosScript::never, .passThrough = true});
    ostrel::testing::writeBytes(root / "constants_bin" / "speaker_proj_weight.bin", std::string(4, '\0'));
    ostrel::testing::writeBytes(root.parent_path().parent_path() / "encoder_recover_pinv.bin", std::string(4, '\0'));
    ostrel::HFClient::setOfflineMode(true);
    ostrel::PocketTtsManager manager("alba", ostrel::PocketTtsLanguage::french24L, tmp.path());
    manager.initialize();
    auto& store = manager.modelStore();
    double loopSeconds = 1e9, modelSeconds = 0;  // per frame, of the run least disturbed
    for (auto _ : state) {
        timed_predictions::reset();
        const auto start = Clock::now();
        const auto collected = synth::withModelStore<std::vector<synth::AudioFrame>>(store, [&] {
            return synth::synthesizeStreaming(kText, std::string("alba"), 0.7f, 1, 50,
                                              ostrel::PocketTtsLanguage::french24L)
                .collect();
        });
        const double total = seconds(Clock::now() - start) / kFrames;
        const double inModels = timed_predictions::seconds() / kFrames;
        if (total - inModels < loopSeconds - modelSeconds) {
            loopSeconds = total;
            modelSeconds = inModels;
        }
        if (collected.size() != static_cast<std::size_t>(kFrames)) state.SkipWithError("the chunk did not run to its cap");
    }
    const double perFrame = loopSeconds * 1000.0;
    const double modelsPerFrame = modelSeconds * 1000.0;
    state.counters["loop_ms_per_frame"] = perFrame;
    state.counters["model_calls_ms_per_frame"] = modelsPerFrame;  // the chunk's conditioning included
    state.counters["outside_models_ms"] = perFrame - modelsPerFrame;
    ostrel::HFClient::setOfflineMode(false);
}
BENCHMARK(BM_PocketTtsFrameLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {
// One 24-layer flow-LM step with its caches coming back in new arrays (Arg 0) or written into
// a second set of arrays that trades places with the first after each step (Arg 1).
void BM_PocketTtsStepCaches(benchmark::State& state) {
    platform::ml::testing::TempFolder tmp;
    ostrel::testing::writeFlowLMStepModel(tmp / "step.mlmodelc", kLayers, ostrel::testing::EosScript::never);
    const auto step = platform::ml::Model::load(tmp / "step.mlmodelc");
    const auto keys = ostrel::PocketTtsLayerKeys::discover(*step, ostrel::PocketTtsLayerKeys::ModelKind::flowLM, kLayers, "step");
    const auto sequence = synth::createNaNSequence();
    const auto bos = synth::createBosEmbedding(std::vector<float>(32, 0.1f));
    auto kv = synth::emptyKVCacheState(kLayers, false);
    auto spare = synth::emptyKVCacheState(kLayers, false);
    const bool swap = state.range(0) == 1;
    for (auto _ : state) {
        std::map<std::string, platform::ml::FeatureValue> in;
        in["sequence"] = sequence;
        in["bos_emb"] = bos;
        synth::addCacheInputs(in, kv, kLayers);
        platform::ml::PredictionOptions options;
        if (swap)
            for (int i = 0; i < kLayers; ++i)
                options.outputBackings[keys.cacheKeys[static_cast<std::size_t>(i)]] = spare.caches[static_cast<std::size_t>(i)];
        const auto out = step->prediction(platform::ml::DictionaryFeatureProvider(std::move(in)), options);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kLayers); ++i) {
            auto next = out.multiArray(keys.cacheKeys[i]);
            if (swap) spare.caches[i] = kv.caches[i];
            kv.caches[i] = next;
            kv.positions[i] = out.multiArray(keys.positionKeys[i]);
        }
    }
}
BENCHMARK(BM_PocketTtsStepCaches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}  // namespace
