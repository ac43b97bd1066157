#include "speech/ASR/Parakeet/Unified/UnifiedFeatureProviders.hpp"

namespace ostrel {

using platform::ml::FeatureValue;

// A name a provider does not list has no value.
std::optional<FeatureValue> UnifiedEncoderFeatureProvider::featureValue(const std::string& name) const {
    if (name == "mel") return mel_;
    if (name == "mel_length") return melLength_;
    return std::nullopt;
}

std::optional<FeatureValue> UnifiedDecoderFeatureProvider::featureValue(const std::string& name) const {
    if (name == "targets") return targets_;
    if (name == "target_length") return targetLength_;
    if (name == "h_in") return hIn_;
    if (name == "c_in") return cIn_;
    return std::nullopt;
}

std::optional<FeatureValue> UnifiedJointDecisionFeatureProvider::featureValue(const std::string& name) const {
    if (name == "encoder_step") return encoderStep_;
    if (name == "decoder_step") return decoderStep_;
    return std::nullopt;
}

}  // namespace ostrel
