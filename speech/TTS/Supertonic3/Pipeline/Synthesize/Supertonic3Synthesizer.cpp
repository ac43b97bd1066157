#include "speech/TTS/Supertonic3/Pipeline/Synthesize/Supertonic3Synthesizer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/ml/Model.hpp"
#include "speech/TTS/Supertonic3/Assets/Supertonic3ModelStore.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"

namespace ml = platform::ml;

namespace ostrel {

namespace {

using Inputs = std::map<std::string, ml::FeatureValue>;
using Shape = std::vector<std::int64_t>;

std::string shapeText(const Shape& shape) {
    std::string s = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
    return s + "]";
}

std::int64_t product(const Shape& shape) {
    std::int64_t p = 1;
    for (auto d : shape) p *= d;
    return p;
}

// Values that do not fill the requested shape: the builder's error, wrapped as a "tensor" one.
void checkCount(std::size_t count, const Shape& shape, const char* builder) {
    if (std::int64_t(count) == product(shape)) return;
    const auto inner = Supertonic3Error::invalidTensorShape(
        builder, std::to_string(product(shape)) + " (shape " + shapeText(shape) + ")", std::to_string(count));
    throw Supertonic3Error::invalidTensorShape("tensor", shapeText(shape),
                                               "len=" + std::to_string(count) + " (" + inner.what() + ")");
}

std::shared_ptr<ml::MultiArray> floats(const std::vector<float>& values, const Shape& shape) {
    checkCount(values.size(), shape, "makeFloat32");
    auto a = ml::MultiArray::make(shape, ml::MultiArrayDataType::float32);
    std::copy(values.begin(), values.end(), a->dataAs<float>());
    return a;
}

std::shared_ptr<ml::MultiArray> ints(const std::vector<std::int32_t>& values, const Shape& shape) {
    checkCount(values.size(), shape, "makeInt32");
    auto a = ml::MultiArray::make(shape, ml::MultiArrayDataType::int32);
    std::copy(values.begin(), values.end(), a->dataAs<std::int32_t>());
    return a;
}

ml::DictionaryFeatureProvider predict(const std::string& stage, const Supertonic3ModelStore::ModelPtr& model,
                                      const Inputs& inputs) {
    try {
        return model->prediction(ml::DictionaryFeatureProvider(inputs));
    } catch (const std::exception& e) {
        throw Supertonic3Error::inferenceFailed(stage, e.what());
    }
}

std::shared_ptr<ml::MultiArray> output(const ml::DictionaryFeatureProvider& out, const std::string& stage,
                                       const std::string& name) {
    auto a = out.multiArray(name);
    if (!a) throw Supertonic3Error::inferenceFailed(stage, "missing '" + name + "' output");
    return a;
}

Shape styleShape(const std::vector<std::int64_t>& dims) {
    Shape s{1};
    if (!dims.empty()) s.insert(s.end(), dims.begin() + 1, dims.end());
    return s;
}

}  // namespace

Supertonic3Synthesizer::Supertonic3Synthesizer(std::shared_ptr<Supertonic3ModelStore> store,
                                               Supertonic3UnicodeProcessor processor,
                                               Supertonic3LatentSampler::UniformSource rng)
    : store_(std::move(store)), processor_(std::move(processor)), rng_(std::move(rng)) {}

float Supertonic3Synthesizer::scaledDuration(float predicted, float speed) {
    const float s = speed <= 0.05f ? 0.05f : speed;
    const float q = predicted / s;
    return std::isnan(q) ? 0.05f : std::max(q, 0.05f);
}

Supertonic3Synthesizer::Result Supertonic3Synthesizer::infer(const std::string& text, const std::string& language,
                                                             const Supertonic3VoiceStyle& style, int totalSteps,
                                                             float speed) const {
    const auto encoded = processor_.encode({text}, {language});
    if (encoded.ids.empty() || encoded.mask.empty() || encoded.mask[0].empty()) throw Supertonic3Error::emptyText();
    const auto& idRow = encoded.ids[0];
    const auto& maskRow = encoded.mask[0][0];
    const std::int64_t T = std::int64_t(idRow.size());
    std::vector<std::int32_t> ids32;
    for (auto v : idRow)
        ids32.push_back(std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max())));
    const auto textIds = ints(ids32, {1, T});
    const auto textMask = floats(maskRow, {1, 1, T});
    const auto styleTtl = floats(style.ttlValues, styleShape(style.ttlDims));
    const auto styleDp = floats(style.dpValues, styleShape(style.dpDims));

    const auto dpOut = predict("duration_predictor", store_->durationPredictor(),
                               {{"text_ids", textIds}, {"text_mask", textMask}, {"style_dp", styleDp}});
    std::vector<float> durations = output(dpOut, "duration_predictor", "duration")->toFloats();
    for (auto& d : durations) d = scaledDuration(d, speed);

    const auto teOut = predict("text_encoder", store_->textEncoder(),
                               {{"text_ids", textIds}, {"text_mask", textMask}, {"style_ttl", styleTtl}});
    const auto textEmb = output(teOut, "text_encoder", "text_emb");

    const auto config = store_->config();
    auto latent = Supertonic3LatentSampler::sampleNoisyLatent(durations, config.ae.sampleRate, config.ae.baseChunkSize,
                                                              config.ttl.chunkCompressFactor, config.ttl.latentDim, rng_);
    const std::int64_t C = latent.channels, L = latent.length;
    const auto estimator = store_->vectorEstimator(int(L));
    const std::int64_t P = estimator.paddedLength;
    std::vector<float> noisy = latent.noisyLatent, mask = latent.latentMask;
    if (P > L) {
        std::vector<float> padded(std::size_t(C * P), 0.0f);
        for (std::int64_t c = 0; c < C; ++c)
            std::copy_n(noisy.begin() + c * L, L, padded.begin() + c * P);
        noisy = std::move(padded);
        mask.resize(mask.size() + std::size_t(P - L), 0.0f);
    }
    std::shared_ptr<ml::MultiArray> current = floats(noisy, {1, C, P});
    const auto latentMask = floats(mask, {1, 1, P});
    const auto totalStep = floats({float(totalSteps)}, {1});
    for (int step = 0; step < totalSteps; ++step) {
        const auto out = predict("vector_estimator", estimator.model,
                                 {{"noisy_latent", current},
                                  {"text_emb", textEmb},
                                  {"style_ttl", styleTtl},
                                  {"latent_mask", latentMask},
                                  {"text_mask", textMask},
                                  {"current_step", floats({float(step)}, {1})},
                                  {"total_step", totalStep}});
        const auto denoised = output(out, "vector_estimator", "denoised_latent");
        const Shape target{1, C, P};
        if (denoised->count() != product(target))
            throw Supertonic3Error::invalidTensorShape("vector_estimator", shapeText(target),
                                                       "count=" + std::to_string(denoised->count()));
        current = denoised->shape() == target && denoised->dataType() == ml::MultiArrayDataType::float32 &&
                          denoised->isContiguous()
                      ? denoised
                      : floats(denoised->toFloats(), target);
    }
    if (P != L) {
        const auto all = current->toFloats();
        std::vector<float> cropped;
        if (L < P) {
            for (std::int64_t c = 0; c < C; ++c)
                cropped.insert(cropped.end(), all.begin() + c * P, all.begin() + c * P + L);
        } else {
            cropped = all;
        }
        current = floats(cropped, {1, C, L});
    }
    const auto vocOut = predict("vocoder", store_->vocoder(), {{"latent", current}});
    const auto wav = output(vocOut, "vocoder", "wav");
    SynthesizedAudio::checkFloatOutput("Supertonic-3 vocoder", "wav", *wav);
    auto samples = wav->toFloats();
    const float d0 = durations.empty() ? 0.0f : durations.front();
    const auto n = static_cast<std::int64_t>(d0 * static_cast<float>(config.ae.sampleRate));
    const std::int64_t k = std::min<std::int64_t>(std::int64_t(samples.size()), n);
    if (k >= 1) samples.resize(std::size_t(k));
    SynthesizedAudio::checkSamples("Supertonic-3 vocoder", samples);
    return {std::move(samples), d0};
}

}  // namespace ostrel
