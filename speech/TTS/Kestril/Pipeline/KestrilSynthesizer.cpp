#include "speech/TTS/Kestril/Pipeline/KestrilSynthesizer.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "platform/ml/Model.hpp"
#include "speech/TTS/Kestril/Assets/KestrilModelStore.hpp"
#include "speech/TTS/Kestril/KestrilConstants.hpp"
#include "speech/TTS/Kestril/KestrilError.hpp"
#include "speech/TTS/Kestril/Pipeline/KestrilNoise.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"

namespace ml = platform::ml;

namespace ostrel {

namespace {

using K = KestrilConstants;
using Inputs = std::map<std::string, ml::FeatureValue>;

ml::DictionaryFeatureProvider predict(const KestrilModelStore::ModelPtr& model, Inputs inputs) {
    try {
        return model->prediction(ml::DictionaryFeatureProvider(std::move(inputs)));
    } catch (const std::exception& e) {
        throw KestrilError::predictionFailed(e.what());
    }
}

std::vector<float> floats(const ml::DictionaryFeatureProvider& out, const std::string& name) {
    const auto array = out.multiArray(name);
    if (!array) throw KestrilError::predictionFailed("missing output '" + name + "'");
    switch (array->dataType()) {
        case ml::MultiArrayDataType::float16:
        case ml::MultiArrayDataType::float32:
        case ml::MultiArrayDataType::float64: return array->toFloats();
        default: throw KestrilError::predictionFailed("unsupported dtype for '" + name + "'");
    }
}

std::shared_ptr<ml::MultiArray> intArray(const std::vector<std::int32_t>& values, std::vector<std::int64_t> shape) {
    auto a = ml::MultiArray::make(std::move(shape), ml::MultiArrayDataType::int32);
    std::copy(values.begin(), values.end(), a->dataAs<std::int32_t>());
    return a;
}

std::shared_ptr<ml::MultiArray> floatArray(const std::vector<float>& values, std::vector<std::int64_t> shape) {
    auto a = ml::MultiArray::make(std::move(shape), ml::MultiArrayDataType::float32);
    std::copy(values.begin(), values.end(), a->dataAs<float>());
    return a;
}

void requireCount(const std::vector<float>& values, std::size_t needed, const std::string& name) {
    if (values.size() < needed)
        throw KestrilError::predictionFailed("output '" + name + "' holds " + std::to_string(values.size()) +
                                             " values, expected at least " + std::to_string(needed));
}

}  // namespace

KestrilSynthesizer::KestrilSynthesizer(std::shared_ptr<KestrilModelStore> store, KestrilVariant variant)
    : store_(std::move(store)), variant_(variant) {}

void KestrilSynthesizer::edgeFade(std::vector<float>& samples) {
    const std::size_t n = samples.size();
    if (n < 2) return;
    const std::size_t maxFade = static_cast<std::size_t>(K::edgeFadeMs * K::sampleRate / 1000.0);
    const std::size_t fade = n / 2 < maxFade ? n / 2 : maxFade;
    for (std::size_t i = 0; i < fade; ++i) {
        const float gain = static_cast<float>(i) / static_cast<float>(fade);
        samples[i] *= gain;
        samples[n - 1 - i] *= gain;
    }
}

std::vector<std::int64_t> KestrilSynthesizer::durations(const std::vector<float>& logw, std::size_t tokens,
                                                        float speed) {
    requireCount(logw, tokens, "logw");
    const float s = 1.0f / speed;
    std::vector<std::int64_t> d(tokens);
    for (std::size_t j = 0; j < tokens; ++j) {
        const float v = std::ceil(std::exp(logw[j]) * s);
        if (std::isnan(v)) throw KestrilError::predictionFailed("duration of token " + std::to_string(j) + " is not a number");
        // A token's frames are capped at 2^40, far past the largest bucket, so that the
        // conversion and the sum stay defined (512 capped tokens still fit in 64 bits); below
        // the cap the total an overflow names is the one the model predicted.
        const float cap = std::ldexp(1.0f, 40);
        const float capped = v > cap ? cap : v;
        d[j] = capped < 0 ? 0 : static_cast<std::int64_t>(capped);
    }
    return d;
}

std::vector<float> KestrilSynthesizer::synthesize(const std::vector<std::int32_t>& tokens, float noiseScale,
                                                  float speed, std::uint64_t noiseSeed) const {
    const std::size_t n = tokens.size();
    if (n == 0 || n > std::size_t(K::encoderTokens))
        throw KestrilError::inputProcessingFailed("token count " + std::to_string(n) + " out of range (1..." +
                                                  std::to_string(K::encoderTokens) + ")");
    const int C = K::interChannels(variant_);
    const std::size_t L = K::encoderTokens;
    std::vector<std::int32_t> ids(L, 0);
    std::vector<float> mask(L, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        ids[i] = tokens[i];
        mask[i] = 1.0f;
    }
    const auto encoder = store_->encoder();
    const auto encoded = predict(encoder, {{"tokens", intArray(ids, {1, std::int64_t(L)})},
                                           {"x_mask", floatArray(mask, {1, 1, std::int64_t(L)})}});
    const auto mP = floats(encoded, "m_p");
    const auto logsP = floats(encoded, "logs_p");
    const auto logw = floats(encoded, "logw");
    requireCount(mP, std::size_t(C) * L, "m_p");
    requireCount(logsP, std::size_t(C) * L, "logs_p");

    const auto d = durations(logw, n, speed);
    std::int64_t total = 0;
    for (auto v : d) total += v;
    if (total < 1) throw KestrilError::inputProcessingFailed("predicted zero total duration");
    if (total > K::maxFrames) throw KestrilError::durationOverflow(total, K::maxFrames);
    const int T = static_cast<int>(total);

    const auto bucket = store_->synthesizer(T);
    const std::size_t F = std::size_t(bucket.bucket);
    std::vector<float> z(std::size_t(C) * F, 0.0f);
    std::vector<float> yMask(F, 0.0f);
    for (int t = 0; t < T; ++t) yMask[std::size_t(t)] = 1.0f;
    KestrilNoiseSource noise(noiseSeed);
    std::size_t t = 0;
    for (std::size_t j = 0; j < n; ++j)
        for (std::int64_t r = 0; r < d[j]; ++r, ++t)
            for (int k = 0; k < C; ++k) {
                const float g = noise.nextGaussian();
                const std::size_t p = std::size_t(k) * L + j;
                z[std::size_t(k) * F + t] = mP[p] + noiseScale * (g * std::exp(logsP[p]));
            }

    const auto decoded = predict(bucket.model, {{"z_p", floatArray(z, {1, C, std::int64_t(F)})},
                                                {"y_mask", floatArray(yMask, {1, 1, std::int64_t(F)})}});
    auto audio = floats(decoded, "audio");
    const std::size_t keep = std::size_t(T) * K::hopLength;
    if (audio.size() > keep) audio.resize(keep);
    // Not-a-number samples would be clamped to full scale: a model that returns them is refused.
    SynthesizedAudio::checkSamples("Kestril synthesizer_f" + std::to_string(F), audio);
    edgeFade(audio);
    for (auto& s : audio) {
        if (std::isnan(s) || s < -1.0f) s = -1.0f;
        else if (s > 1.0f) s = 1.0f;
    }
    return audio;
}

}  // namespace ostrel
