// SenseVoice: the time outside model calls per second of audio, on the tiny test models: the
// scaled waveform, the bucketed features, greedy CTC over the logits and the tag-free text.

#include <benchmark/benchmark.h>

#include "ASR/SenseVoice/support/TinySenseVoice.hpp"
#include "offline_plumbing.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/SenseVoice/SenseVoiceConfig.hpp"
#include "speech/ASR/SenseVoice/SenseVoiceManager.hpp"

namespace {

using namespace ostrel;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

struct Fixture {
    platform::ml::testing::TempFolder tmp;
    std::optional<SenseVoiceManager> manager;
    Fixture() {
        testing::writeTinySenseVoiceModelSet(tmp.path(), "fp16");
        manager.emplace(SenseVoiceModels::load(tmp.path(), SenseVoiceEncoderPrecision::fp16), 0, 15);
    }
    static Fixture& shared() {
        static Fixture f;
        return f;
    }
};

void BM_SenseVoiceOutsideModels(benchmark::State& st) {
    auto& f = Fixture::shared();
    const double seconds = static_cast<double>(st.range(0));
    // 10 ms frames: a word piece every 8 frames, blanks between.
    const auto frames = static_cast<std::size_t>(seconds * 100);
    std::vector<int> ids(frames, 0);
    for (std::size_t t = 0; t < frames; t += 8) ids[t] = 5 + static_cast<int>((t / 8) % 2);
    const auto audio = testing::framesOfIds(ids);
    const int T = std::min(static_cast<int>(frames), SenseVoiceConfig::maxFrames);
    const auto& models = f.manager->models();
    const DictionaryFeatureProvider preInput(
        {{"waveform", FeatureValue(MultiArray::make({1, static_cast<std::int64_t>(audio.size())}, MultiArrayDataType::float32))}});
    auto one = [](std::int32_t v) {
        auto a = MultiArray::make({1}, MultiArrayDataType::int32);
        a->dataAs<std::int32_t>()[0] = v;
        return a;
    };
    const DictionaryFeatureProvider encoderInput(
        {{"speech", FeatureValue(MultiArray::make({1, SenseVoiceConfig::pickBucket(T), 560}, MultiArrayDataType::float32))},
         {"speech_lengths", FeatureValue(one(T))},
         {"language", FeatureValue(one(0))},
         {"textnorm", FeatureValue(one(15))}});
    ostrel::bench::timeOutsideModels(
        st, seconds, [&] { benchmark::DoNotOptimize(f.manager->transcribe(audio)); },
        [&] {
            benchmark::DoNotOptimize(models.preprocessor->prediction(preInput));
            benchmark::DoNotOptimize(models.encoder->prediction(encoderInput));
        });
}
BENCHMARK(BM_SenseVoiceOutsideModels)->Arg(5)->Arg(18)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
