// Canary: the time outside model calls per second of audio, on the tiny test models. Each
// 15 s window decodes 40 tokens; long audio runs windows 12 s apart and merges them.

#include <benchmark/benchmark.h>

#include "ASR/Canary/support/TinyCanary.hpp"
#include "offline_plumbing.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Canary/CanaryConfig.hpp"
#include "speech/ASR/Canary/CanaryManager.hpp"

namespace {

using namespace ostrel;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr int kTokensPerWindow = 40;

struct Fixture {
    platform::ml::testing::TempFolder tmp;
    std::optional<CanaryManager> manager;
    Fixture() {
        testing::writeTinyCanaryModelSet(tmp.path(), "fp16");
        const auto& p = CanaryConfig::promptEnTranscribePnc;
        manager.emplace(CanaryModels::load(tmp.path(), CanaryPrecision::fp16), std::vector<std::int32_t>(p.begin(), p.end()));
    }
    static Fixture& shared() {
        static Fixture f;
        return f;
    }
};

std::vector<float> scriptedAudio(std::size_t samples) {
    std::vector<float> audio(samples, 0.0f);
    const auto windows = CanaryManager::windows(samples);
    for (std::size_t w = 0; w < windows.size(); ++w) {
        std::vector<int> tokens;
        for (int k = 0; k < kTokensPerWindow; ++k) tokens.push_back(5 + static_cast<int>((k + 3 * w) % 7));
        testing::writeScript(audio, windows[w].first, tokens);
    }
    return audio;
}

void BM_CanaryOutsideModels(benchmark::State& st) {
    auto& f = Fixture::shared();
    const double seconds = static_cast<double>(st.range(0));
    const auto audio = scriptedAudio(static_cast<std::size_t>(seconds * 16000));
    const std::size_t windows = CanaryManager::windows(audio.size()).size();
    const auto& models = f.manager->models();
    // The inputs of the calls one window makes: one preprocessor and one encoder run, then a
    // decoder and a projection run per token and one for the end.
    const auto signal = MultiArray::make({1, 240000}, MultiArrayDataType::float32);
    const auto length = MultiArray::make({1}, MultiArrayDataType::int32);
    length->dataAs<std::int32_t>()[0] = 240000;
    const auto pre = models.preprocessor->prediction(
        DictionaryFeatureProvider({{"audio_signal", FeatureValue(signal)}, {"audio_length", FeatureValue(length)}}));
    const DictionaryFeatureProvider encoderInput(
        {{"features", FeatureValue(pre.multiArray("processed"))}, {"features_length", FeatureValue(pre.multiArray("processed_length"))}});
    const DictionaryFeatureProvider decoderInput(
        {{"input_ids", FeatureValue(MultiArray::make({1, 128}, MultiArrayDataType::int32))},
         {"decoder_mask", FeatureValue(MultiArray::make({1, 128}, MultiArrayDataType::float32))},
         {"encoder_embeddings", FeatureValue(MultiArray::make({1, 188, 1024}, MultiArrayDataType::float32))},
         {"encoder_mask", FeatureValue(MultiArray::make({1, 188}, MultiArrayDataType::float32))}});
    const DictionaryFeatureProvider projectionInput({{"hidden", FeatureValue(MultiArray::make({1, 1024}, MultiArrayDataType::float32))}});
    ostrel::bench::timeOutsideModels(
        st, seconds, [&] { benchmark::DoNotOptimize(f.manager->transcribe(audio)); },
        [&] {
            for (std::size_t w = 0; w < windows; ++w) {
                benchmark::DoNotOptimize(models.preprocessor->prediction(
                    DictionaryFeatureProvider({{"audio_signal", FeatureValue(signal)}, {"audio_length", FeatureValue(length)}})));
                benchmark::DoNotOptimize(models.encoder->prediction(encoderInput));
                for (int k = 0; k <= kTokensPerWindow; ++k) {
                    benchmark::DoNotOptimize(models.decoder->prediction(decoderInput));
                    benchmark::DoNotOptimize(models.projection->prediction(projectionInput));
                }
            }
        });
}
BENCHMARK(BM_CanaryOutsideModels)->Arg(15)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
