#pragma once
// The inputs of the three unified models, one small provider per prediction.

#include <optional>
#include <set>
#include <string>

#include "platform/ml/FeatureProvider.hpp"

namespace ostrel {

// "mel" and "mel_length" of the encoder.
class UnifiedEncoderFeatureProvider final : public platform::ml::FeatureProvider {
public:
    UnifiedEncoderFeatureProvider(platform::ml::FeatureValue mel, platform::ml::FeatureValue melLength)
        : mel_(std::move(mel)), melLength_(std::move(melLength)) {}
    std::set<std::string> featureNames() const override { return {"mel", "mel_length"}; }
    std::optional<platform::ml::FeatureValue> featureValue(const std::string& name) const override;

private:
    platform::ml::FeatureValue mel_, melLength_;
};

// "targets", "target_length", "h_in" and "c_in" of the prediction network.
class UnifiedDecoderFeatureProvider final : public platform::ml::FeatureProvider {
public:
    UnifiedDecoderFeatureProvider(platform::ml::FeatureValue hIn, platform::ml::FeatureValue cIn,
                                  platform::ml::FeatureValue targets, platform::ml::FeatureValue targetLength)
        : hIn_(std::move(hIn)), cIn_(std::move(cIn)), targets_(std::move(targets)), targetLength_(std::move(targetLength)) {}
    std::set<std::string> featureNames() const override { return {"targets", "target_length", "h_in", "c_in"}; }
    std::optional<platform::ml::FeatureValue> featureValue(const std::string& name) const override;

private:
    platform::ml::FeatureValue hIn_, cIn_, targets_, targetLength_;
};

// "encoder_step" and "decoder_step" of the single-step joint decision.
class UnifiedJointDecisionFeatureProvider final : public platform::ml::FeatureProvider {
public:
    UnifiedJointDecisionFeatureProvider(platform::ml::FeatureValue encoderStep, platform::ml::FeatureValue decoderStep)
        : encoderStep_(std::move(encoderStep)), decoderStep_(std::move(decoderStep)) {}
    std::set<std::string> featureNames() const override { return {"encoder_step", "decoder_step"}; }
    std::optional<platform::ml::FeatureValue> featureValue(const std::string& name) const override;

private:
    platform::ml::FeatureValue encoderStep_, decoderStep_;
};

}  // namespace ostrel
