#include "speech/ASR/Parakeet/Unified/UnifiedRnntDecoder.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/StreamingArrays.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedFeatureProviders.hpp"

namespace ostrel {

using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;

UnifiedRnntDecoder::UnifiedRnntDecoder(std::shared_ptr<platform::ml::Model> decoderModel,
                                       std::shared_ptr<platform::ml::Model> jointDecisionModel,
                                       const UnifiedConfig& config)
    : decoderModel_(std::move(decoderModel)),
      jointDecisionModel_(std::move(jointDecisionModel)),
      config_(config),
      hState_(zeroState(config)),
      cState_(zeroState(config)),
      lastToken_(static_cast<std::int32_t>(config.blankIdx)) {}

MultiArrayPtr UnifiedRnntDecoder::zeroState(const UnifiedConfig& config) {
    return MultiArray::makeAligned({config.decoderLayers, 1, config.decoderHidden}, MultiArrayDataType::float32);
}

void UnifiedRnntDecoder::reset() {
    auto h = zeroState(config_);
    auto c = zeroState(config_);
    hState_ = std::move(h);
    cState_ = std::move(c);
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
}

UnifiedRnntDecoder::DecoderStep UnifiedRnntDecoder::runDecoder(std::int32_t token, const MultiArrayPtr& h,
                                                               const MultiArrayPtr& c) const {
    const UnifiedDecoderFeatureProvider input(h, c, streamingArrays::int32Array({1, 1}, token), streamingArrays::int32Array({1}, 1));
    const auto out = decoderModel_->prediction(input);
    DecoderStep step{out.multiArray("decoder"), out.multiArray("h_out"), out.multiArray("c_out")};
    if (!step.output || !step.h || !step.c) throw ASRError::processingFailed("Unified decoder failed");
    return step;
}

MultiArrayPtr UnifiedRnntDecoder::extractEncoderStep(const MultiArray& encoded, std::int64_t timeIndex) {
    if (encoded.shape().size() != 3 || encoded.dataType() != MultiArrayDataType::float32 || timeIndex < 0 ||
        timeIndex >= encoded.shape()[2])
        throw ASRError::processingFailed("Unified encoder output is not a float32 [1, D, T] array");
    const std::int64_t width = encoded.shape()[1];
    auto step = MultiArray::make({1, width, 1}, MultiArrayDataType::float32);
    const float* src = encoded.dataAs<float>();
    float* dst = step->dataAs<float>();
    const auto& strides = encoded.strides();
    for (std::int64_t i = 0; i < width; ++i) dst[i] = src[timeIndex * strides[2] + i * strides[1]];
    return step;
}

std::vector<UnifiedRnntDecoder::Emission> UnifiedRnntDecoder::decode(const MultiArray& encoded, std::int64_t from,
                                                                     std::int64_t to, std::int64_t globalFrameOffset) {
    DecoderStep step = runDecoder(lastToken_, hState_, cState_);
    std::int32_t token = lastToken_;
    MultiArrayPtr h = hState_, c = cState_;
    std::vector<Emission> emissions;
    for (std::int64_t t = from; t < to; ++t) {
        const auto encoderStep = extractEncoderStep(encoded, t);
        for (std::int64_t n = 0; n < config_.maxSymbolsPerFrame; ++n) {
            const UnifiedJointDecisionFeatureProvider input(encoderStep, step.output);
            const auto out = jointDecisionModel_->prediction(input);
            const auto tokenId = out.multiArray("token_id");
            if (!tokenId || tokenId->count() < 1)
                throw ASRError::processingFailed("Unified joint decision missing token_id");
            const auto k = static_cast<std::int32_t>((*tokenId)[0]);
            if (k == config_.blankIdx) break;
            const auto tokenProb = out.multiArray("token_prob");
            const float prob = tokenProb && tokenProb->count() > 0 ? static_cast<float>((*tokenProb)[0]) : 0.0f;
            emissions.push_back({k, globalFrameOffset + t, prob});
            h = step.h;
            c = step.c;
            step = runDecoder(k, h, c);
            token = k;
        }
    }
    lastToken_ = token;
    hState_ = std::move(h);
    cState_ = std::move(c);
    return emissions;
}

}  // namespace ostrel
