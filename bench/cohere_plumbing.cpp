// Cohere: the time outside model calls per second of audio, on the tiny test models. Each 35 s
// window runs the log-mel front end, the encoder once and the decoder once per step (10 prompt
// steps, then 40 tokens and the end), with its sixteen caches carried from step to step; long
// audio runs windows 30 s apart and merges them.

#include <benchmark/benchmark.h>

#include <cmath>

#include "ASR/Cohere/support/TinyCohere.hpp"
#include "offline_plumbing.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Cohere/CoherePipeline.hpp"

namespace {

using namespace ostrel;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr int kTokens = 40;

struct Fixture {
    platform::ml::testing::TempFolder tmp;
    CoherePipeline::LoadedModels models;
    CoherePipeline pipeline{std::make_shared<const CohereMelSpectrogram>(CohereMelSpectrogram::Config::forCohereModels())};
    Fixture() {
        testing::TinyCohereOptions o;
        o.script.assign(9, 0);
        for (int k = 0; k < kTokens; ++k) o.script.push_back(5 + k % 12);
        o.script.push_back(3);
        testing::writeTinyCohereModelSet(tmp.path(), o);
        models = CoherePipeline::loadModels(tmp.path(), tmp.path(), tmp.path(), CoherePipeline::DecoderVariant::v2,
                                            platform::ml::ComputeUnits::cpuAndNeuralEngine);
    }
    static Fixture& shared() {
        static Fixture f;
        return f;
    }
};

std::vector<float> tone(std::size_t samples) {
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i) audio[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.01f * static_cast<float>(i % 7);
    return audio;
}

void BM_CohereOutsideModels(benchmark::State& st) {
    auto& f = Fixture::shared();
    const double seconds = static_cast<double>(st.range(0));
    const auto audio = tone(static_cast<std::size_t>(seconds * 16000));
    const std::size_t windows = CoherePipeline::longAudioWindows(audio.size()).size();
    // The inputs of the calls one window makes.
    auto length = MultiArray::make({1}, MultiArrayDataType::int32);
    length->dataAs<std::int32_t>()[0] = 3500;
    const DictionaryFeatureProvider encoderInput({{"input_features", FeatureValue(MultiArray::make({1, 128, 3500}, MultiArrayDataType::float32))},
                                                  {"feature_length", FeatureValue(length)}});
    const auto hidden = f.models.encoder->prediction(encoderInput).multiArray("hidden_states");
    std::map<std::string, FeatureValue> step{
        {"input_id", FeatureValue(MultiArray::make({1, 1}, MultiArrayDataType::int32))},
        {"position_id", FeatureValue(MultiArray::make({1, 1}, MultiArrayDataType::int32))},
        {"encoder_hidden_states", FeatureValue(hidden)},
        {"cross_attention_mask", FeatureValue(MultiArray::make({1, 1, 1, 438}, MultiArrayDataType::float16))},
        {"attention_mask", FeatureValue(MultiArray::make({1, 1, 1, 108}, MultiArrayDataType::float16))}};
    for (int layer = 0; layer < 8; ++layer)
        for (const char* kind : {"k_cache_", "v_cache_"})
            step.emplace(kind + std::to_string(layer), FeatureValue(MultiArray::make({1, 8, 108, 128}, MultiArrayDataType::float16)));
    const DictionaryFeatureProvider decoderInput(std::move(step));
    ostrel::bench::timeOutsideModels(
        st, seconds,
        [&] { benchmark::DoNotOptimize(f.pipeline.transcribeLong(audio, f.models, CohereAsrConfig::Language::english, 100, 1.0f, 0)); },
        [&] {
            for (std::size_t w = 0; w < windows; ++w) {
                benchmark::DoNotOptimize(f.models.encoder->prediction(encoderInput));
                for (int k = 0; k < 10 + kTokens; ++k) benchmark::DoNotOptimize(f.models.decoder->prediction(decoderInput));
            }
        });
}
BENCHMARK(BM_CohereOutsideModels)->Arg(10)->Arg(35)->Arg(120)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
