// Paraformer: the time outside model calls per second of audio, on the tiny test models: the
// scaled waveform, the bucketed encoder input, integrate-and-fire over the encoder rows, the
// decoder's inputs and the text (a token about every 3.3 feature frames, 5 a second). The
// timestamped variant adds the timing pass and the energy envelope.

#include <benchmark/benchmark.h>

#include "ASR/Paraformer/support/TinyParaformer.hpp"
#include "offline_plumbing.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Paraformer/ParaformerConfig.hpp"
#include "speech/ASR/Paraformer/ParaformerManager.hpp"

namespace {

using namespace ostrel;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

struct Fixture {
    platform::ml::testing::TempFolder tmp;
    std::optional<ParaformerManager> manager;
    Fixture() {
        testing::TinyParaformerOptions o;
        for (int k = 0; k < 128; ++k) o.script.push_back(3 + k % 4);
        testing::writeTinyParaformerModelSet(tmp.path(), "fp16", o);
        manager.emplace(ParaformerModels::load(tmp.path(), ParaformerPrecision::fp16));
    }
    static Fixture& shared() {
        static Fixture f;
        return f;
    }
};

template <bool timestamps>
void BM_ParaformerOutsideModels(benchmark::State& st) {
    auto& f = Fixture::shared();
    const double seconds = static_cast<double>(st.range(0));
    const int frames = static_cast<int>(seconds / 0.06);
    const auto audio = testing::weightedFrames(std::vector<float>(static_cast<std::size_t>(frames), 0.3f), 0.02f);
    const int T = std::min(frames, ParaformerConfig::decoderEncFrames);
    const int bucket = ParaformerConfig::pickEncoderBucket(T);
    const auto& models = f.manager->models();
    // The four calls one transcription makes, with inputs of the same shapes.
    const DictionaryFeatureProvider preInput(
        {{"waveform", FeatureValue(MultiArray::make({1, static_cast<std::int64_t>(audio.size())}, MultiArrayDataType::float32))}});
    auto length = MultiArray::make({1}, MultiArrayDataType::int32);
    length->dataAs<std::int32_t>()[0] = T;
    const auto speech = MultiArray::make({1, bucket, 560}, MultiArrayDataType::float32);
    const DictionaryFeatureProvider encoderInput({{"speech", FeatureValue(speech)}, {"speech_lengths", FeatureValue(length)}});
    const auto encOut = models.encoder->prediction(encoderInput).multiArray("enc_out");
    const DictionaryFeatureProvider alphasInput({{"enc_out", FeatureValue(encOut)}});
    const DictionaryFeatureProvider decoderInput({{"enc", FeatureValue(MultiArray::make({1, 512, 512}, MultiArrayDataType::float32))},
                                                  {"elen", FeatureValue(length)},
                                                  {"ac", FeatureValue(MultiArray::make({1, 128, 512}, MultiArrayDataType::float32))},
                                                  {"tn", FeatureValue(length)}});
    ostrel::bench::timeOutsideModels(
        st, seconds,
        [&] {
            if constexpr (timestamps) benchmark::DoNotOptimize(f.manager->transcribeWithTimestamps(audio));
            else benchmark::DoNotOptimize(f.manager->transcribe(audio));
        },
        [&] {
            benchmark::DoNotOptimize(models.preprocessor->prediction(preInput));
            benchmark::DoNotOptimize(models.encoder->prediction(encoderInput));
            benchmark::DoNotOptimize(models.cifAlphas->prediction(alphasInput));
            benchmark::DoNotOptimize(models.decoder->prediction(decoderInput));
        });
}
BENCHMARK(BM_ParaformerOutsideModels<false>)->Name("BM_ParaformerOutsideModels")->Arg(5)->Arg(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParaformerOutsideModels<true>)->Name("BM_ParaformerTimestampsOutsideModels")->Arg(5)->Arg(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
