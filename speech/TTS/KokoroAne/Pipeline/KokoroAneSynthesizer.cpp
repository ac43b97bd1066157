#include "speech/TTS/KokoroAne/Pipeline/KokoroAneSynthesizer.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"

#include <chrono>
#include <cmath>
#include <map>
#include <string>

#include "platform/Error.hpp"
#include "platform/ml/Model.hpp"
#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneArrays.hpp"

namespace ostrel::KokoroAneSynthesizer {

namespace ml = platform::ml;
using ArrayPtr = KokoroAneArrays::ArrayPtr;
using Inputs = std::map<std::string, ArrayPtr>;

namespace {

void checkCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::Cancelled();
}

ml::DictionaryFeatureProvider predict(KokoroAneStage stage, const ml::Model& model, const Inputs& inputs,
                                      double& timing) {
    std::map<std::string, ml::FeatureValue> features;
    for (const auto& [name, array] : inputs) features.emplace(name, ml::FeatureValue(array));
    const ml::DictionaryFeatureProvider provider(std::move(features));
    const auto start = std::chrono::steady_clock::now();
    try {
        auto out = model.prediction(provider);
        timing = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return out;
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw KokoroAneError::predictionFailed(kokoro_ane_stage::rawValue(stage), e.what());
    }
}

ArrayPtr outputArray(const ml::DictionaryFeatureProvider& provider, const std::string& key, KokoroAneStage stage) {
    auto array = provider.multiArray(key);
    if (!array)
        throw KokoroAneError::unexpectedOutputShape(kokoro_ane_stage::rawValue(stage), "MLMultiArray for '" + key + "'",
                                                    "nil");
    return array;
}

ArrayPtr rebuild16(const ml::DictionaryFeatureProvider& provider, const std::string& key, KokoroAneStage stage) {
    const auto array = outputArray(provider, key, stage);
    return KokoroAneArrays::float16Array(array->shape(), *array);
}

ArrayPtr rebuild32(const ml::DictionaryFeatureProvider& provider, const std::string& key, KokoroAneStage stage) {
    const auto array = outputArray(provider, key, stage);
    return KokoroAneArrays::float32Array(array->shape(), *array);
}

}  // namespace

std::vector<std::int32_t> predictedDurations(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v)) throw KokoroAneError::nonFiniteModelOutput("postAlbert", "duration");
    std::vector<std::int32_t> out;
    out.reserve(values.size());
    for (float v : values) {
        const double r = std::round(static_cast<double>(v));  // halves away from zero
        const double held = r <= 1 ? 1 : r > KokoroAneConstants::maxAcousticFrames ? KokoroAneConstants::maxAcousticFrames : r;
        out.push_back(static_cast<std::int32_t>(held));
    }
    return out;
}

KokoroAneSynthesisResult synthesize(const std::vector<std::int32_t>& inputIds, const std::vector<float>& styleS,
                                    const std::vector<float>& styleTimbre, float speed,
                                    const KokoroAneStageModels& models, std::stop_token stop) {
    if (styleS.size() != 128)
        throw KokoroAneError::invalidVoicePack("style_s must be length 128, got " + std::to_string(styleS.size()));
    if (styleTimbre.size() != 128)
        throw KokoroAneError::invalidVoicePack("style_timbre must be length 128, got " +
                                               std::to_string(styleTimbre.size()));
    checkCancelled(stop);

    const auto t = static_cast<std::int64_t>(inputIds.size());
    const ArrayPtr ids = KokoroAneArrays::int32Array({1, t}, inputIds);
    const ArrayPtr mask = KokoroAneArrays::int32Array({1, t}, std::vector<std::int32_t>(inputIds.size(), 1));
    const ArrayPtr styleS16 = KokoroAneArrays::float16Array({1, 128}, styleS);
    const ArrayPtr timbre32 = KokoroAneArrays::float32Array({1, 128}, styleTimbre);
    const ArrayPtr timbre16 = KokoroAneArrays::float16Array({1, 128}, styleTimbre);
    const ArrayPtr speed16 = KokoroAneArrays::float16Array({1}, std::vector<float>{speed});
    KokoroAneStageTimings timings;

    using S = KokoroAneStage;
    // albert
    auto out = predict(S::albert, *models.model(S::albert), {{"input_ids", ids}, {"attention_mask", mask}},
                       timings.albert);
    const ArrayPtr bertDur = rebuild16(out, "bert_dur", S::albert);
    checkCancelled(stop);

    // postAlbert
    out = predict(S::postAlbert, *models.model(S::postAlbert),
                  {{"bert_dur", bertDur}, {"input_ids", ids}, {"attention_mask", mask}, {"style_s", styleS16},
                   {"speed", speed16}},
                  timings.postAlbert);
    const auto durations = predictedDurations(KokoroAneArrays::readFloats(*outputArray(out, "duration", S::postAlbert)));
    std::int64_t frames = 0;
    for (auto d : durations) frames += d;
    if (frames > KokoroAneConstants::maxAcousticFrames)
        throw KokoroAneError::acousticFramesExceedCap(frames, KokoroAneConstants::maxAcousticFrames);
    const ArrayPtr predDur = KokoroAneArrays::int32Array({1, static_cast<std::int64_t>(durations.size())}, durations);
    const ArrayPtr d = rebuild16(out, "d", S::postAlbert);
    const ArrayPtr tEn = rebuild16(out, "t_en", S::postAlbert);
    checkCancelled(stop);

    // alignment
    out = predict(S::alignment, *models.model(S::alignment), {{"pred_dur", predDur}, {"d", d}, {"t_en", tEn}},
                  timings.alignment);
    const ArrayPtr en = rebuild16(out, "en", S::alignment);
    const ArrayPtr asr = rebuild16(out, "asr", S::alignment);
    checkCancelled(stop);

    // prosody
    out = predict(S::prosody, *models.model(S::prosody), {{"en", en}, {"style_s", styleS16}}, timings.prosody);
    const ArrayPtr f0 = outputArray(out, "F0", S::prosody);
    const ArrayPtr n = outputArray(out, "N", S::prosody);
    const auto f0Shape = f0->shape();
    const auto nShape = n->shape();
    checkCancelled(stop);
    const ArrayPtr f0Curve32 = KokoroAneArrays::float32Array(f0Shape, *f0);

    // noise
    out = predict(S::noise, *models.model(S::noise), {{"F0_curve", f0Curve32}, {"style_timbre", timbre32}},
                  timings.noise);
    checkCancelled(stop);
    const ArrayPtr f0Curve16 = KokoroAneArrays::float16Array(f0Shape, *f0);
    const ArrayPtr nPred = KokoroAneArrays::float16Array(nShape, *n);
    const ArrayPtr source0 = rebuild16(out, "x_source_0", S::noise);
    const ArrayPtr source1 = rebuild16(out, "x_source_1", S::noise);

    // vocoder
    out = predict(S::vocoder, *models.model(S::vocoder),
                  {{"asr", asr},
                   {"F0_curve", f0Curve16},
                   {"N_pred", nPred},
                   {"x_source_0", source0},
                   {"x_source_1", source1},
                   {"style_timbre", timbre16}},
                  timings.vocoder);
    checkCancelled(stop);
    const ArrayPtr xPre = rebuild32(out, "x_pre", S::vocoder);

    // tail
    out = predict(S::tail, *models.model(S::tail), {{"x_pre", xPre}}, timings.tail);
    KokoroAneSynthesisResult result;
    const ArrayPtr audio = outputArray(out, "audio", S::tail);
    SynthesizedAudio::checkFloatOutput("KokoroAne tail", "audio", *audio);
    result.samples = KokoroAneArrays::readFloats(*audio);
    SynthesizedAudio::checkSamples("KokoroAne tail", result.samples);
    result.sampleRate = KokoroAneConstants::sampleRate;
    result.encoderTokens = static_cast<int>(t);
    result.acousticFrames = static_cast<int>(frames);
    result.timings = timings;
    result.inputIds = inputIds;
    result.predictedDurations = durations;
    return result;
}

}  // namespace ostrel::KokoroAneSynthesizer
