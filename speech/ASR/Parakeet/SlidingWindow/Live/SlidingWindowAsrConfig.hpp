#pragma once

#include <cstdint>
#include <optional>

#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/Shared/TokenLanguageFilter.hpp"

namespace ostrel {

// How live audio is cut into windows: each window adds `chunkSeconds` of new audio, repeats
// `leftContextSeconds` before it and waits for `rightContextSeconds` after it. A plain value.
struct SlidingWindowAsrConfig {
    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t maxWindowSamples = 240000;

    double chunkSeconds = 11.0;
    double hypothesisChunkSeconds = 2.0;  // carried; nothing here reads it
    double leftContextSeconds = 2.0;
    double rightContextSeconds = 2.0;
    double minContextForConfirmation = 10.0;
    double confirmationThreshold = 0.85;
    std::optional<TdtConfig> tdtConfig;
    std::optional<Language> language;

    SlidingWindowAsrConfig() = default;
    SlidingWindowAsrConfig(double chunkSeconds, double hypothesisChunkSeconds, double leftContextSeconds,
                           double rightContextSeconds, double minContextForConfirmation, double confirmationThreshold,
                           std::optional<TdtConfig> tdtConfig = std::nullopt,
                           std::optional<Language> language = std::nullopt);
    // A chunk of `chunkDuration` seconds with 2 s of context on each side.
    SlidingWindowAsrConfig(double confirmationThreshold, double chunkDuration);
    static SlidingWindowAsrConfig custom(double chunkDuration, double confirmationThreshold);

    static const SlidingWindowAsrConfig& defaultConfig();
    static const SlidingWindowAsrConfig& streaming();

    SlidingWindowAsrConfig applying(const TdtConfig& tdt) const;
    SlidingWindowAsrConfig applying(std::optional<Language> lang) const;

    // Samples at 16 kHz of one field, truncated toward zero.
    static std::int64_t samples(double seconds);
    std::int64_t chunkSamples() const { return samples(chunkSeconds); }
    std::int64_t leftContextSamples() const { return samples(leftContextSeconds); }
    std::int64_t rightContextSamples() const { return samples(rightContextSeconds); }
    // Left context + chunk + right context, each truncated on its own.
    std::int64_t windowSamples() const;

    // Throws SlidingWindowAsrError::invalidConfiguration when a window is longer than the model
    // takes, when the chunk is not a finite length of at least one sample (the window schedule
    // would never advance), or when a context is negative or not finite.
    void validate() const;

    // The batch recogniser's settings for live recognition.
    ASRConfig asrConfig() const;

    bool operator==(const SlidingWindowAsrConfig&) const = default;
};

}  // namespace ostrel
