#include "speech/VAD/VadTypes.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ostrel {

namespace {

[[noreturn]] void reject(const char* field, const char* rule, double value) {
    std::ostringstream text;
    text << "Invalid voice activity segmentation configuration: " << field << " must be " << rule << " (got "
         << value << ")";
    throw std::invalid_argument(text.str());
}

// Comparisons written so that NaN fails them.
void validate(const VadSegmentationConfig::Fields& f) {
    if (!(f.minSpeechDuration >= 0)) reject("minSpeechDuration", "0 or more", f.minSpeechDuration);
    if (!(f.minSilenceDuration >= 0)) reject("minSilenceDuration", "0 or more", f.minSilenceDuration);
    if (!(f.maxSpeechDuration > 0)) reject("maxSpeechDuration", "greater than 0", f.maxSpeechDuration);
    if (!(f.speechPadding >= 0)) reject("speechPadding", "0 or more", f.speechPadding);
    if (!(f.silenceThresholdForSplit >= 0 && f.silenceThresholdForSplit <= 1))
        reject("silenceThresholdForSplit", "between 0 and 1", f.silenceThresholdForSplit);
    if (!(f.negativeThresholdOffset >= 0)) reject("negativeThresholdOffset", "0 or more", f.negativeThresholdOffset);
    if (!(f.minSilenceAtMaxSpeech >= 0)) reject("minSilenceAtMaxSpeech", "0 or more", f.minSilenceAtMaxSpeech);
    if (f.negativeThreshold && !(*f.negativeThreshold >= 0 && *f.negativeThreshold <= 1))
        reject("negativeThreshold", "between 0 and 1", *f.negativeThreshold);
}

}  // namespace

VadSegmentationConfig::VadSegmentationConfig(const Fields& fields) : f_(fields) { validate(f_); }

VadSegmentationConfig::VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration,
                                             double maxSpeechDuration, double speechPadding,
                                             float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                                             float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                                             bool useMaxPossibleSilenceAtMaxSpeech)
    : VadSegmentationConfig(Fields{minSpeechDuration, minSilenceDuration, maxSpeechDuration, speechPadding,
                                   silenceThresholdForSplit, negativeThreshold, negativeThresholdOffset,
                                   minSilenceAtMaxSpeech, useMaxPossibleSilenceAtMaxSpeech}) {}

float VadSegmentationConfig::effectiveNegativeThreshold(float baseThreshold) const {
    if (f_.negativeThreshold) return *f_.negativeThreshold;
    const float difference = baseThreshold - f_.negativeThresholdOffset;
    return difference <= 0.01f ? 0.01f : difference;
}

VadThresholds vadThresholds(const VadConfig& config, const VadSegmentationConfig& segmentation) {
    if (const auto negative = segmentation.negativeThreshold())
        return {std::min(*negative + segmentation.negativeThresholdOffset(), 1.0f), *negative};
    return {config.defaultThreshold, segmentation.effectiveNegativeThreshold(config.defaultThreshold)};
}

std::int64_t vadSamples(double seconds) { return static_cast<std::int64_t>(seconds * 16000.0); }

VadState VadState::initial() {
    return {std::vector<float>(stateLength, 0.0f), std::vector<float>(stateLength, 0.0f),
            std::vector<float>(contextLength, 0.0f)};
}

std::int64_t VadSegment::startSample(int sampleRate) const {
    return static_cast<std::int64_t>(startTime * static_cast<double>(sampleRate));
}

std::int64_t VadSegment::endSample(int sampleRate) const {
    return static_cast<std::int64_t>(endTime * static_cast<double>(sampleRate));
}

std::int64_t VadSegment::sampleCount(int sampleRate) const { return endSample(sampleRate) - startSample(sampleRate); }

VadStreamState VadStreamState::initial() { return {VadState::initial(), false, std::nullopt, 0}; }

}  // namespace ostrel
