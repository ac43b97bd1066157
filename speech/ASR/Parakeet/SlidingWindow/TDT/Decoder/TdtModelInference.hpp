#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/MultiArray.hpp"

namespace ostrel {

// A strided view over one encoder output ([1, H, T] or [1, T, H], any strides) from which one
// frame at a time is copied into a prepared encoder step.
class EncoderFrameView {
public:
    // Throws ASRError.processingFailed for a shape, width or type the decoder cannot read.
    EncoderFrameView(std::shared_ptr<platform::ml::MultiArray> encoderOutput, int validLength, int expectedHiddenSize);

    int hiddenSize() const noexcept { return hiddenSize_; }
    int count() const noexcept { return count_; }
    int timeAxis() const noexcept { return timeAxis_; }
    int hiddenAxis() const noexcept { return hiddenAxis_; }
    std::int64_t timeStride() const noexcept { return timeStride_; }
    std::int64_t hiddenStride() const noexcept { return hiddenStride_; }

    void copyFrame(int index, float* destination, std::int64_t destinationStride) const;

private:
    int hiddenSize_ = 0;
    int count_ = 0;
    std::shared_ptr<platform::ml::MultiArray> array_;
    int timeAxis_ = 2;
    int hiddenAxis_ = 1;
    std::int64_t timeStride_ = 0;
    std::int64_t hiddenStride_ = 0;
    std::int64_t timeBaseOffset_ = 0;
    const float* basePointer_ = nullptr;
};

// Hands the joint its two prepared input arrays, frame after frame, without new providers.
class ReusableJointInputProvider : public platform::ml::FeatureProvider {
public:
    ReusableJointInputProvider(std::shared_ptr<platform::ml::MultiArray> encoderStep,
                               std::shared_ptr<platform::ml::MultiArray> decoderStep)
        : encoderStep_(std::move(encoderStep)), decoderStep_(std::move(decoderStep)) {}

    std::set<std::string> featureNames() const override { return {"encoder_step", "decoder_step"}; }
    std::optional<platform::ml::FeatureValue> featureValue(const std::string& name) const override;

    const std::shared_ptr<platform::ml::MultiArray>& encoderStep() const noexcept { return encoderStep_; }
    const std::shared_ptr<platform::ml::MultiArray>& decoderStep() const noexcept { return decoderStep_; }

private:
    std::shared_ptr<platform::ml::MultiArray> encoderStep_;
    std::shared_ptr<platform::ml::MultiArray> decoderStep_;
};

// What one joint call chose.
struct JointDecision {
    int token = 0;
    float probability = 0;
    int durationBin = 0;
    std::optional<std::vector<int>> topKIds;
    std::optional<std::vector<float>> topKLogits;
};

// The joint and projection plumbing of one decoding call. The options' output backings are
// replaced before every prediction, so one value serves one call at a time.
struct TdtModelInference {
    platform::ml::PredictionOptions predictionOptions;

    // Copies a [1, 640, 1] or [1, 1, 640] projection into `destination` ([1, 640, 1] float),
    // or into a new aligned one when none is given; returns the destination.
    static std::shared_ptr<platform::ml::MultiArray> normalizeDecoderProjection(
        const platform::ml::MultiArray& projection, std::shared_ptr<platform::ml::MultiArray> destination = nullptr);

    JointDecision runJointPrepared(const EncoderFrameView& encoderFrames, int timeIndex,
                                   const platform::ml::MultiArray& preparedDecoderStep, const platform::ml::Model& model,
                                   const platform::ml::MultiArray& encoderStep, float* encoderDestPtr,
                                   std::int64_t encoderDestStride, const ReusableJointInputProvider& inputProvider,
                                   const std::shared_ptr<platform::ml::MultiArray>& tokenIdBacking,
                                   const std::shared_ptr<platform::ml::MultiArray>& tokenProbBacking,
                                   const std::shared_ptr<platform::ml::MultiArray>& durationBacking, bool needsTopK);

    // Runs the joint on whatever the provider holds and reads its decision.
    JointDecision runJoint(const platform::ml::Model& model, const ReusableJointInputProvider& inputProvider,
                           const std::shared_ptr<platform::ml::MultiArray>& tokenIdBacking,
                           const std::shared_ptr<platform::ml::MultiArray>& tokenProbBacking,
                           const std::shared_ptr<platform::ml::MultiArray>& durationBacking, bool needsTopK);

    static std::optional<std::vector<int>> extractInt32Array(const platform::ml::FeatureProvider& result,
                                                             const std::string& key);
    static std::optional<std::vector<float>> extractFloat32Array(const platform::ml::FeatureProvider& result,
                                                                 const std::string& key);
};

// The named multi-array of a model result, or ASRError.processingFailed with the message.
std::shared_ptr<platform::ml::MultiArray> extractFeatureValue(const platform::ml::FeatureProvider& result,
                                                              const std::string& key, const std::string& errorMessage);

// The numeric code of an element type, as the error texts give it.
int dataTypeCode(platform::ml::MultiArrayDataType type);

}  // namespace ostrel
