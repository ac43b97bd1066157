#include "speech/TTS/StyleTTS2/StyleTTS2Synthesizer.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "platform/ml/Model.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2GlueOps.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2ModelStore.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Noise.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"

namespace ml = platform::ml;

namespace ostrel {

namespace {

using K = StyleTTS2Constants;
using Model = StyleTTS2ModelStore::ModelPtr;
using Inputs = std::map<std::string, ml::FeatureValue>;
namespace MA = StyleTTS2MultiArray;

std::int64_t i64(std::size_t v) { return static_cast<std::int64_t>(v); }

ml::DictionaryFeatureProvider predict(const Model& model, Inputs inputs, const std::string& stage,
                                      const StyleTTS2Synthesizer::StageObserver& observer) {
    if (observer) observer(stage, inputs);
    try {
        return model->prediction(ml::DictionaryFeatureProvider(std::move(inputs)));
    } catch (const std::exception& e) {
        throw StyleTTS2Error::inferenceFailed(stage, e.what());
    }
}

std::vector<std::string> orderedOutputs(const Model& model) {
    auto names = model->description().outputNames();
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<ml::MultiArray> singleOutput(const Model& model, const ml::DictionaryFeatureProvider& out,
                                             const std::string& stage) {
    const auto names = model->description().outputNames();
    std::shared_ptr<ml::MultiArray> array;
    if (!names.empty())
        if (auto v = out.featureValue(names.front()); v && v->type() == ml::FeatureType::multiArray)
            array = v->multiArrayValue();
    if (!array) throw StyleTTS2Error::inferenceFailed(stage, "no output value");
    return array;
}

std::vector<std::shared_ptr<ml::MultiArray>> multiOutput(const Model& model, const ml::DictionaryFeatureProvider& out,
                                                         const std::string& stage, std::size_t expected) {
    const auto names = orderedOutputs(model);
    if (names.size() != expected)
        throw StyleTTS2Error::inferenceFailed(
            stage, "expected " + std::to_string(expected) + " outputs, got " + std::to_string(names.size()));
    std::vector<std::shared_ptr<ml::MultiArray>> arrays;
    for (const auto& name : names) {
        auto v = out.featureValue(name);
        if (!v || v->type() != ml::FeatureType::multiArray || !v->multiArrayValue())
            throw StyleTTS2Error::inferenceFailed(stage, "missing output value(s)");
        arrays.push_back(v->multiArrayValue());
    }
    return arrays;
}

// The model sizes the chain relies on.
void requireShape(bool ok, const std::string& stage, const std::string& expected, std::size_t got) {
    if (!ok) throw StyleTTS2Error::invalidTensorShape(stage, expected, std::to_string(got) + " values");
}

}  // namespace

StyleTTS2Synthesizer::StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store, StageObserver observer)
    : store_(std::move(store)), observer_(std::move(observer)) {}

std::vector<float> StyleTTS2Synthesizer::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                    const std::vector<float>& referenceMel, int referenceMelFrames,
                                                    float alpha, float beta, std::uint64_t noiseSeed) const {
    const int n = static_cast<int>(tokenIds.size());
    const std::size_t N = tokenIds.size();
    if (n == 0) throw StyleTTS2Error::invalidTensorShape("text_encoder", "[1, N] with N >= 1", "[1, 0]");
    // Token axis of the bert and sampler models; fails before any model runs when too long.
    const int t = n <= K::defaultBertTokens ? K::defaultBertTokens : store_->resolveBucket(n);
    const std::size_t T = static_cast<std::size_t>(t);
    if (referenceMelFrames < 0 || referenceMel.size() != std::size_t(K::melNMels) * std::size_t(referenceMelFrames))
        throw StyleTTS2Error::invalidTensorShape("ref_encoder", "[80, " + std::to_string(referenceMelFrames) + "]",
                                                 std::to_string(referenceMel.size()) + " values");

    // text_encoder
    std::vector<float> textEncoding;
    {
        const auto model = store_->textEncoder();
        auto out = predict(model,
                           {{"tokens", MA::makeInt32(tokenIds, {1, n})},
                            {"input_lengths", MA::makeInt32({n}, {1})},
                            {"text_mask", MA::makeFloat32(std::vector<float>(N, 0.0f), {1, n})}},
                           "text_encoder", observer_);
        textEncoding = MA::extractFloats(*singleOutput(model, out, "text_encoder"));
        requireShape(!textEncoding.empty() && textEncoding.size() % N == 0, "text_encoder", "[C, N]", textEncoding.size());
    }
    const int tC = static_cast<int>(textEncoding.size() / N);

    // bert
    std::vector<float> bertDur, dEn;
    int dEnC = 0;
    {
        const auto model = store_->bertModel(n);
        std::vector<std::int32_t> padded(tokenIds), mask(N, 1);
        padded.resize(T, 0);
        mask.resize(T, 0);
        auto out = predict(model,
                           {{"tokens", MA::makeInt32(padded, {1, t})}, {"attention_mask", MA::makeInt32(mask, {1, t})}},
                           "bert", observer_);
        const auto outputs = multiOutput(model, out, "bert", 2);
        bertDur = MA::extractFloats(*outputs[0]);
        const auto shape = MA::shape(*outputs[1]);
        if (shape.size() != 3 || shape[2] != t)
            throw StyleTTS2Error::invalidTensorShape("bert.d_en", "[1, C, " + std::to_string(t) + "]",
                                                     ml::shapeString(shape));
        dEnC = static_cast<int>(shape[1]);
        const auto full = MA::extractFloats(*outputs[1]);
        dEn.resize(std::size_t(dEnC) * N);
        for (std::size_t c = 0; c < std::size_t(dEnC); ++c)
            for (std::size_t j = 0; j < N; ++j) dEn[c * N + j] = full[c * T + j];
    }
    const int bC = static_cast<int>(bertDur.size() / T);

    // ref_encoder
    std::vector<float> refS;
    {
        const auto model = store_->refEncoder();
        auto out = predict(model, {{"mel", MA::makeFloat32(referenceMel, {1, 1, K::melNMels, referenceMelFrames})}},
                           "ref_encoder", observer_);
        refS = MA::extractFloats(*singleOutput(model, out, "ref_encoder"));
        requireShape(refS.size() == std::size_t(K::styleDim), "ref_encoder", "[1, 256]", refS.size());
    }

    // fused_diffusion_sampler
    std::vector<float> sPred;
    {
        const auto model = store_->samplerModel(n);
        StyleTTS2NoiseSource noise(noiseSeed);
        auto noiseInit = noise.nextGaussianArray(K::styleDim);
        auto noisesAux = noise.nextGaussianArray(4 * K::styleDim);
        auto out = predict(model,
                           {{"noise_init", MA::makeFloat32(noiseInit, {1, 1, K::styleDim})},
                            {"noises_aux", MA::makeFloat32(noisesAux, {4, 1, 1, K::styleDim})},
                            {"embedding", MA::makeFloat32(bertDur, {1, t, bC})},
                            {"features", MA::makeFloat32(refS, {1, i64(refS.size())})}},
                           "fused_diffusion_sampler", observer_);
        sPred = MA::extractFloats(*singleOutput(model, out, "fused_diffusion_sampler"));
        requireShape(sPred.size() == std::size_t(K::styleDim), "fused_diffusion_sampler", "[1, 256]", sPred.size());
    }

    // style blend
    const auto style = StyleTTS2GlueOps::blendStyle(sPred, refS, alpha, beta);

    // duration_predictor
    std::vector<float> d;
    std::shared_ptr<ml::MultiArray> logits;
    {
        const auto model = store_->durationPredictor();
        auto out = predict(model,
                           {{"d_en", MA::makeFloat32(dEn, {1, dEnC, n})},
                            {"s", MA::makeFloat32(style.s128, {1, i64(style.s128.size())})},
                            {"text_mask", MA::makeFloat32(std::vector<float>(N, 0.0f), {1, n})}},
                           "duration_predictor", observer_);
        const auto outputs = multiOutput(model, out, "duration_predictor", 2);
        d = MA::extractFloats(*outputs[0]);
        logits = outputs[1];
        requireShape(!d.empty() && d.size() % N == 0, "duration_predictor", "[N, C]", d.size());
    }

    // durations and alignment
    const auto durations = StyleTTS2GlueOps::roundDurations(*logits);
    if (durations.size() != N)
        throw StyleTTS2Error::invalidTensorShape("duration_logits", "[1, " + std::to_string(n) + ", C]",
                                                 ml::shapeString(logits->shape()));
    const auto alignment = StyleTTS2GlueOps::buildAlignmentMatrix(durations);
    const int f = alignment.totalFrames;
    logger_.info("StyleTTS2 alignment: " + std::to_string(n) + " tokens \u2192 " + std::to_string(f) + " frames");
    const int dC = static_cast<int>(d.size() / N);
    const auto dT = StyleTTS2GlueOps::transposeLast2D(d, n, dC);
    auto en = StyleTTS2GlueOps::matmulAligned(dT, dC, n, alignment.matrix, f);
    auto asr = StyleTTS2GlueOps::matmulAligned(textEncoding, tC, n, alignment.matrix, f);
    if (K::applyHifiganAsrShift) {
        en = StyleTTS2GlueOps::hifiganShift(en, dC, f);
        asr = StyleTTS2GlueOps::hifiganShift(asr, tC, f);
    }

    // fused_f0n_har_source
    std::vector<float> f0, noiseOut, har;
    {
        const auto model = store_->fusedF0nHarSource();
        auto out = predict(model,
                           {{"en", MA::makeFloat32(en, {1, dC, f})},
                            {"s", MA::makeFloat32(style.s128, {1, i64(style.s128.size())})}},
                           "fused_f0n_har_source", observer_);
        const auto outputs = multiOutput(model, out, "fused_f0n_har_source", 3);
        f0 = MA::extractFloats(*outputs[0]);
        noiseOut = MA::extractFloats(*outputs[1]);
        har = MA::extractFloats(*outputs[2]);
    }

    // decoder_pre
    std::vector<float> xPre;
    {
        const auto model = store_->decoderPre();
        auto out = predict(model,
                           {{"asr", MA::makeFloat32(asr, {1, tC, f})},
                            {"f0_pred", MA::makeFloat32(f0, {1, i64(f0.size())})},
                            {"n_pred", MA::makeFloat32(noiseOut, {1, i64(noiseOut.size())})},
                            {"ref", MA::makeFloat32(style.ref128, {1, i64(style.ref128.size())})}},
                           "decoder_pre", observer_);
        xPre = MA::extractFloats(*singleOutput(model, out, "decoder_pre"));
        requireShape(xPre.size() == 512u * 2u * std::size_t(f), "decoder_pre", "[1, 512, " + std::to_string(2 * f) + "]",
                     xPre.size());
    }

    // decoder_upsample
    std::vector<float> samples;
    {
        const auto model = store_->decoderUpsample();
        auto out = predict(model,
                           {{"x_pre", MA::makeFloat32(xPre, {1, 512, 2 * f})},
                            {"ref", MA::makeFloat32(style.ref128, {1, i64(style.ref128.size())})},
                            {"har_source", MA::makeFloat32(har, {1, 1, i64(har.size())})}},
                           "decoder_upsample", observer_);
        const auto audio = singleOutput(model, out, "decoder_upsample");
        SynthesizedAudio::checkFloatOutput("StyleTTS2 decoder_upsample", model->description().outputNames().front(),
                                           *audio);
        samples = MA::extractFloats(*audio);
        SynthesizedAudio::checkSamples("StyleTTS2 decoder_upsample", samples);
    }

    if (samples.size() <= std::size_t(K::tailTrimSamples)) return {};
    samples.resize(samples.size() - std::size_t(K::tailTrimSamples));
    return samples;
}

}  // namespace ostrel
