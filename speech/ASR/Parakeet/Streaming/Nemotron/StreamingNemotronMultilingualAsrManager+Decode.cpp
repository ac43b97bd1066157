// Speculative blank decoding: one prediction-network step and one batched joint over K frames
// decide a whole window up to its first non-blank frame, which is then drained step by step.
#include "platform/ml/Float16.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/StreamingNemotronMultilingualAsrManagerImpl.hpp"

namespace ostrel {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;
using Manager = StreamingNemotronMultilingualAsrManager;
namespace ma = multilingualArrays;

void Manager::Impl::decodeSpeculative(Stream& s, DecoderState& d, const MultiArray& encoded, const MultiArray& proj,
                                      std::int64_t frames, std::vector<std::int64_t>& newTokens) {
    const std::int64_t K = std::max<std::int64_t>(1, jointNoEncProjBatchedK);
    const std::int64_t blank = config.blankIdx;
    if (!encProjBatchReusable || encProjBatchReusable->shape()[1] != K)
        encProjBatchReusable = MultiArray::make({1, K, 640}, MultiArrayDataType::float32);
    const std::int64_t frameStride = proj.strides()[1], featureStride = proj.strides()[2];
    if (frames < 1) return;

    const auto tokenInputs = [&]() {
        ArrayPtr token;
        if (tokenInputBuf) {
            tokenInputBuf->dataAs<std::int32_t>()[0] = d.token;
            token = tokenInputBuf;
        } else {
            token = ma::int32Array({1, 1}, d.token);
        }
        return std::map<std::string, FeatureValue>{{"token", FeatureValue(token)},
                                                   {"token_length", FeatureValue(tokenLenBuf ? tokenLenBuf : ma::int32Array({1}, 1))},
                                                   {"h_in", FeatureValue(d.h)},
                                                   {"c_in", FeatureValue(d.c)}};
    };

    std::int64_t start = 0;
    while (start < frames) {
        const std::int64_t valid = std::min(frames - start, K);
        const auto out = predict("decoder", decoder, DictionaryFeatureProvider(tokenInputs()), decoderPredictionOptions);
        const auto decoderOut = out.multiArray("decoder_out");
        const auto h = out.multiArray("h_out"), c = out.multiArray("c_out");
        if (!decoderOut || !h || !c) throw ASRError::processingFailed("Speculative decoder failed");
        const auto decoderStep = ma::sliceDecoderOutput(*decoderOut);
        float* batch = encProjBatchReusable->dataAs<float>();
        for (std::int64_t r = 0; r < K; ++r)
            for (std::int64_t p = 0; p < 640; ++p)
                batch[r * 640 + p] = r < valid ? ma::readFloat(proj, (start + r) * frameStride + p * featureStride) : 0.0f;
        DictionaryFeatureProvider jin({{"encoder_proj", FeatureValue(encProjBatchReusable)}, {"decoder", FeatureValue(decoderStep)}});
        const auto logits = predict("jointNoEncProjBatched", jointNoEncProjBatched, jin, jointNoEncProjBatchedPredictionOptions)
                                .multiArray("logits");
        if (!logits || logits->shape().size() < 4) throw ASRError::processingFailed("Speculative joint_noencproj_batched failed");
        const std::int64_t V = logits->shape()[3], rowStride = logits->strides()[1], vStride = logits->strides()[3];
        std::int64_t hitRow = -1, hitToken = blank;
        for (std::int64_t r = 0; r < valid; ++r) {
            const auto value = [&](std::int64_t v) { return ma::readFloat(*logits, r * rowStride + v * vStride); };
            std::int64_t a = 0;
            float best = value(0);
            for (std::int64_t v = 1; v < V; ++v)
                if (const float x = value(v); x > best) best = x, a = v;
            const std::int64_t k = chooseBiased(a, value, V);
            if (k != blank) {
                hitRow = r;
                hitToken = k;
                break;
            }
        }
        ++specWindowsTotal;
        if (hitRow < 0) {
            ++specWindowsAllBlank;
            start += valid;
            continue;
        }
        ++specWindowsHitNonBlank;
        const std::int64_t g = start + hitRow;
        emitToken(s, d, hitToken, g, h, c, newTokens);

        // Drain frame g.
        ArrayPtr step, projStep;
        if (encoderStepBuf && encoderStepBuf->count() == encoded.shape()[1]) {
            ma::fillEncoderStep(*encoderStepBuf, encoded, g);
            step = encoderStepBuf;
        } else {
            step = ma::extractEncoderStep(encoded, g);
        }
        if (decoderJointNoEncProj) {
            if (encoderProjStepBuf && encoderProjStepBuf->count() == 640) {
                ma::fillEncoderProjStep(*encoderProjStepBuf, proj, g);
                projStep = encoderProjStepBuf;
            } else {
                projStep = ma::extractEncoderProjStep(proj, g);
            }
        }
        for (int n = 1; n < 10;) {
            const auto [k, hOut, cOut] = decodeStep(tokenInputs(), step, projStep, drainStep);
            if (k == blank) break;
            emitToken(s, d, k, g, hOut, cOut, newTokens);
            ++n;
        }
        start = g + 1;
    }
}

}  // namespace ostrel
