#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtModelInference.hpp"

#include <cblas.h>

#include <cstring>
#include <limits>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/ANEMemoryUtils.hpp"

namespace ostrel {

using platform::ml::FeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

bool fits32(std::int64_t v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

std::string joinX(const std::vector<std::int64_t>& dims) {
    std::string s;
    for (std::size_t i = 0; i < dims.size(); ++i) s += (i ? "x" : "") + std::to_string(dims[i]);
    return s;
}

}  // namespace

// The element-type codes of the model runtime this library was first written against.
int dataTypeCode(MultiArrayDataType type) {
    switch (type) {
        case MultiArrayDataType::float16: return 65552;
        case MultiArrayDataType::float32: return 65568;
        case MultiArrayDataType::float64: return 65600;
        case MultiArrayDataType::int32: return 131104;
    }
    return 0;
}

EncoderFrameView::EncoderFrameView(std::shared_ptr<MultiArray> encoderOutput, int validLength, int expectedHiddenSize)
    : hiddenSize_(expectedHiddenSize), array_(std::move(encoderOutput)) {
    const auto& shape = array_->shape();
    if (shape.size() != 3) throw ASRError::processingFailed("Invalid encoder output shape: " + platform::ml::shapeString(shape));
    if (shape[0] != 1) throw ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
    if (shape[1] == expectedHiddenSize) {
        hiddenAxis_ = 1;
        timeAxis_ = 2;
    } else if (shape[2] == expectedHiddenSize) {
        hiddenAxis_ = 2;
        timeAxis_ = 1;
    } else {
        throw ASRError::processingFailed("Encoder hidden size mismatch: " + platform::ml::shapeString(shape) +
                                         ", expected " + std::to_string(expectedHiddenSize));
    }
    const auto& strides = array_->strides();
    timeStride_ = strides[static_cast<std::size_t>(timeAxis_)];
    hiddenStride_ = strides[static_cast<std::size_t>(hiddenAxis_)];
    const std::int64_t frames = shape[static_cast<std::size_t>(timeAxis_)];
    count_ = static_cast<int>(std::min<std::int64_t>(frames, validLength));
    if (count_ < 1) throw ASRError::processingFailed("Encoder output has no frames");
    if (array_->dataType() != MultiArrayDataType::float32)
        throw ASRError::processingFailed("Unsupported encoder output type: " + platform::ml::toString(array_->dataType()));
    timeBaseOffset_ = timeStride_ < 0 ? timeStride_ * (frames - 1) : 0;
    basePointer_ = array_->dataAs<float>();
}

void EncoderFrameView::copyFrame(int index, float* destination, std::int64_t destinationStride) const {
    if (index < 0 || index >= count_)
        throw ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(index));
    const float* source = basePointer_ + static_cast<std::int64_t>(index) * timeStride_ + timeBaseOffset_;
    if (hiddenStride_ == 0) throw ASRError::processingFailed("Invalid hidden stride: 0");
    if (!fits32(hiddenSize_)) throw ASRError::processingFailed("Hidden size exceeds supported range");
    if (!fits32(hiddenStride_)) throw ASRError::processingFailed("Hidden stride exceeds supported range");
    if (!fits32(destinationStride)) throw ASRError::processingFailed("Destination stride exceeds supported range");
    if (hiddenStride_ == 1 && destinationStride == 1) {
        if (source != destination) std::memmove(destination, source, static_cast<std::size_t>(hiddenSize_) * sizeof(float));
        return;
    }
    // BLAS walks a negative stride from the far end, so hand it the lowest address.
    const float* blasSource = hiddenStride_ < 0 ? source + hiddenStride_ * (hiddenSize_ - 1) : source;
    float* blasDest = destinationStride < 0 ? destination + destinationStride * (hiddenSize_ - 1) : destination;
    cblas_scopy(hiddenSize_, blasSource, static_cast<int>(hiddenStride_), blasDest, static_cast<int>(destinationStride));
}

std::optional<platform::ml::FeatureValue> ReusableJointInputProvider::featureValue(const std::string& name) const {
    if (name == "encoder_step") return platform::ml::FeatureValue(encoderStep_);
    if (name == "decoder_step") return platform::ml::FeatureValue(decoderStep_);
    return std::nullopt;
}

std::shared_ptr<MultiArray> TdtModelInference::normalizeDecoderProjection(const MultiArray& p,
                                                                          std::shared_ptr<MultiArray> d) {
    const auto& shape = p.shape();
    if (shape.size() != 3)
        throw ASRError::processingFailed("Invalid decoder projection rank: " + platform::ml::shapeString(shape));
    if (shape[0] != 1) throw ASRError::processingFailed("Unsupported decoder batch dimension: " + std::to_string(shape[0]));
    if (p.dataType() != MultiArrayDataType::float32)
        throw ASRError::processingFailed("Unsupported decoder projection type: " + platform::ml::toString(p.dataType()));
    int hiddenAxis = 0;
    if (shape[2] == 640) hiddenAxis = 2;
    else if (shape[1] == 640) hiddenAxis = 1;
    else throw ASRError::processingFailed("Decoder projection hidden size mismatch: " + platform::ml::shapeString(shape));
    const int timeAxis = hiddenAxis == 2 ? 1 : 2;
    if (shape[static_cast<std::size_t>(timeAxis)] != 1)
        throw ASRError::processingFailed("Decoder projection time axis must be 1: " + platform::ml::shapeString(shape));
    if (d) {
        if (d->dataType() != MultiArrayDataType::float32 || d->shape() != std::vector<std::int64_t>{1, 640, 1})
            throw ASRError::processingFailed("Prepared decoder step shape mismatch: " + joinX(d->shape()));
    } else {
        d = ANEMemoryUtils::createAlignedArray({1, 640, 1}, MultiArrayDataType::float32, true);
    }
    const std::int64_t sourceStride = p.strides()[static_cast<std::size_t>(hiddenAxis)];
    const std::int64_t destStride = d->strides()[1];
    if (!fits32(destStride)) throw ASRError::processingFailed("Decoder destination stride exceeds supported range");
    if (!fits32(sourceStride)) throw ASRError::processingFailed("Decoder projection stride exceeds supported range");
    const float* src = p.dataAs<float>();
    float* dst = d->dataAs<float>();
    const float* blasSrc = sourceStride < 0 ? src + sourceStride * 639 : src;
    float* blasDst = destStride < 0 ? dst + destStride * 639 : dst;
    cblas_scopy(640, blasSrc, static_cast<int>(sourceStride), blasDst, static_cast<int>(destStride));
    return d;
}

JointDecision TdtModelInference::runJointPrepared(const EncoderFrameView& encoderFrames, int timeIndex,
                                                  const MultiArray& /*preparedDecoderStep*/, const platform::ml::Model& model,
                                                  const MultiArray& /*encoderStep*/, float* encoderDestPtr,
                                                  std::int64_t encoderDestStride,
                                                  const ReusableJointInputProvider& inputProvider,
                                                  const std::shared_ptr<MultiArray>& tokenIdBacking,
                                                  const std::shared_ptr<MultiArray>& tokenProbBacking,
                                                  const std::shared_ptr<MultiArray>& durationBacking, bool needsTopK) {
    encoderFrames.copyFrame(timeIndex, encoderDestPtr, encoderDestStride);
    return runJoint(model, inputProvider, tokenIdBacking, tokenProbBacking, durationBacking, needsTopK);
}

JointDecision TdtModelInference::runJoint(const platform::ml::Model& model, const ReusableJointInputProvider& inputProvider,
                                          const std::shared_ptr<MultiArray>& tokenIdBacking,
                                          const std::shared_ptr<MultiArray>& tokenProbBacking,
                                          const std::shared_ptr<MultiArray>& durationBacking, bool needsTopK) {
    predictionOptions.outputBackings.clear();
    predictionOptions.outputBackings.emplace("token_id", tokenIdBacking);
    predictionOptions.outputBackings.emplace("token_prob", tokenProbBacking);
    predictionOptions.outputBackings.emplace("duration", durationBacking);
    const auto result = model.prediction(inputProvider, predictionOptions);
    const auto tokenId = result.multiArray("token_id");
    if (!tokenId) throw ASRError::processingFailed("Joint decision output missing token_id");
    const auto tokenProb = result.multiArray("token_prob");
    if (!tokenProb) throw ASRError::processingFailed("Joint decision output missing token_prob");
    const auto duration = result.multiArray("duration");
    if (!duration) throw ASRError::processingFailed("Joint decision output missing duration");
    if (tokenId->count() != 1 || tokenProb->count() != 1 || duration->count() != 1)
        throw ASRError::processingFailed("Joint decision returned unexpected tensor shapes");
    JointDecision decision;
    decision.token = static_cast<int>((*tokenId)[0]);
    decision.probability = static_cast<float>((*tokenProb)[0]);
    decision.durationBin = static_cast<int>((*duration)[0]);
    if (needsTopK) {
        auto ids = extractInt32Array(result, "top_k_ids");
        auto logits = extractFloat32Array(result, "top_k_logits");
        if (ids.has_value() != logits.has_value())
            throw ASRError::processingFailed(
                "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
        if (ids && ids->size() != logits->size())
            throw ASRError::processingFailed("Joint decision top-K length mismatch: " + std::to_string(ids->size()) +
                                             " vs " + std::to_string(logits->size()));
        decision.topKIds = std::move(ids);
        decision.topKLogits = std::move(logits);
    }
    return decision;
}

std::optional<std::vector<int>> TdtModelInference::extractInt32Array(const FeatureProvider& result, const std::string& key) {
    const auto value = result.featureValue(key);
    if (!value || !value->multiArrayValue()) return std::nullopt;
    const auto& a = *value->multiArrayValue();
    if (a.dataType() != MultiArrayDataType::int32)
        throw ASRError::processingFailed("Expected Int32 for " + key + ", got " + std::to_string(dataTypeCode(a.dataType())));
    const auto* p = a.dataAs<std::int32_t>();
    return std::vector<int>(p, p + a.count());
}

std::optional<std::vector<float>> TdtModelInference::extractFloat32Array(const FeatureProvider& result,
                                                                         const std::string& key) {
    const auto value = result.featureValue(key);
    if (!value || !value->multiArrayValue()) return std::nullopt;
    const auto& a = *value->multiArrayValue();
    if (a.dataType() != MultiArrayDataType::float32)
        throw ASRError::processingFailed("Expected Float32 for " + key + ", got " +
                                         std::to_string(dataTypeCode(a.dataType())));
    const auto* p = a.dataAs<float>();
    return std::vector<float>(p, p + a.count());
}

std::shared_ptr<MultiArray> extractFeatureValue(const FeatureProvider& result, const std::string& key,
                                                const std::string& errorMessage) {
    const auto value = result.featureValue(key);
    if (!value || !value->multiArrayValue()) throw ASRError::processingFailed(errorMessage);
    return value->multiArrayValue();
}

}  // namespace ostrel
