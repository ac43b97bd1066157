#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrConfig.hpp"

#include <cmath>
#include <limits>

#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrError.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

namespace ostrel {

SlidingWindowAsrConfig::SlidingWindowAsrConfig(double chunk, double hypothesisChunk, double left, double right,
                                               double minContext, double threshold, std::optional<TdtConfig> tdt,
                                               std::optional<Language> lang)
    : chunkSeconds(chunk),
      hypothesisChunkSeconds(hypothesisChunk),
      leftContextSeconds(left),
      rightContextSeconds(right),
      minContextForConfirmation(minContext),
      confirmationThreshold(threshold),
      tdtConfig(std::move(tdt)),
      language(lang) {}

SlidingWindowAsrConfig::SlidingWindowAsrConfig(double threshold, double chunkDuration)
    : chunkSeconds(chunkDuration), confirmationThreshold(threshold) {
    const double half = chunkDuration * 0.5;
    hypothesisChunkSeconds = std::isnan(half) ? 1.0 : std::min(half, 1.0);
    leftContextSeconds = 2.0;
    rightContextSeconds = 2.0;
    minContextForConfirmation = 10.0;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::custom(double chunkDuration, double confirmationThreshold) {
    return SlidingWindowAsrConfig(confirmationThreshold, chunkDuration);
}

const SlidingWindowAsrConfig& SlidingWindowAsrConfig::defaultConfig() {
    static const SlidingWindowAsrConfig value(11.0, 2.0, 2.0, 2.0, 10.0, 0.85);
    return value;
}

const SlidingWindowAsrConfig& SlidingWindowAsrConfig::streaming() {
    static const SlidingWindowAsrConfig value(11.0, 1.0, 2.0, 2.0, 10.0, 0.80);
    return value;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(const TdtConfig& tdt) const {
    SlidingWindowAsrConfig copy = *this;
    copy.tdtConfig = tdt;
    return copy;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(std::optional<Language> lang) const {
    SlidingWindowAsrConfig copy = *this;
    copy.language = lang;
    return copy;
}

std::int64_t SlidingWindowAsrConfig::samples(double seconds) {
    // Values outside the integer range (or not numbers) have no sample count; validate() refuses them.
    const double value = seconds * static_cast<double>(sampleRate);
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
    return static_cast<std::int64_t>(value);
}

std::int64_t SlidingWindowAsrConfig::windowSamples() const {
    return leftContextSamples() + chunkSamples() + rightContextSamples();
}

void SlidingWindowAsrConfig::validate() const {
    auto fits = [](double seconds) {
        return std::isfinite(seconds) && std::fabs(seconds * static_cast<double>(sampleRate)) < 9.0e18;
    };
    if (!fits(chunkSeconds) || chunkSamples() < 1)
        throw SlidingWindowAsrError::invalidConfiguration(
            "chunkSeconds = " + shortestDecimal(chunkSeconds) +
            "s must be a finite length of at least one sample (1/16000 s)");
    for (const auto& [name, seconds] : {std::pair{"leftContextSeconds", leftContextSeconds},
                                        std::pair{"rightContextSeconds", rightContextSeconds}})
        if (!fits(seconds) || seconds < 0)
            throw SlidingWindowAsrError::invalidConfiguration(std::string(name) + " = " + shortestDecimal(seconds) +
                                                              "s must be a finite length of at least 0 s");
    const std::int64_t window = windowSamples();
    if (window > maxWindowSamples)
        throw SlidingWindowAsrError::invalidConfiguration(
            "leftContextSeconds + chunkSeconds + rightContextSeconds = " +
            shortestDecimal(leftContextSeconds + chunkSeconds + rightContextSeconds) + "s (" +
            std::to_string(window) + " samples) exceeds the model's maximum input of 15.0s (240000 samples at 16 kHz)");
}

ASRConfig SlidingWindowAsrConfig::asrConfig() const {
    return ASRConfig(16000, tdtConfig.value_or(TdtConfig::defaults()), 1024, 4, true, 480000, std::nullopt, false, true,
                     1.5);
}

}  // namespace ostrel
