#pragma once

// Plain values of the recurrent voice activity detector: its configuration, the recurrent
// state a caller carries from chunk to chunk, per-chunk results, speech segments, and the
// state and events of live detection. None of them refers to a detector or a model.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ml/ModelConfiguration.hpp"

namespace ostrel {

struct VadConfig {
    // Probability at or above which a chunk is voice-active; also the speech threshold of
    // segmentation and streaming when no silence threshold is configured.
    float defaultThreshold = 0.85f;
    // Carried with the configuration; nothing depends on it.
    bool debugMode = false;
    platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::cpuAndNeuralEngine;

    static VadConfig defaults() { return {}; }
};

// Parameters of speech segmentation and of live speech events. Only valid values can be
// constructed: every constructor throws std::invalid_argument naming the first field
// outside its range (a NaN is outside every range).
class VadSegmentationConfig {
public:
    // The fields by name, for designated initialisers: VadSegmentationConfig({.speechPadding = 0.3}).
    struct Fields {
        double minSpeechDuration = 0.15;
        double minSilenceDuration = 0.75;
        double maxSpeechDuration = 14.0;  // +infinity: no limit
        double speechPadding = 0.1;
        float silenceThresholdForSplit = 0.3f;
        std::optional<float> negativeThreshold = std::nullopt;
        float negativeThresholdOffset = 0.15f;
        double minSilenceAtMaxSpeech = 0.098;
        bool useMaxPossibleSilenceAtMaxSpeech = true;
    };

    VadSegmentationConfig() = default;
    explicit VadSegmentationConfig(const Fields& fields);
    VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration,
                          double speechPadding, float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                          float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                          bool useMaxPossibleSilenceAtMaxSpeech);

    static VadSegmentationConfig defaults() { return {}; }

    double minSpeechDuration() const { return f_.minSpeechDuration; }
    double minSilenceDuration() const { return f_.minSilenceDuration; }
    double maxSpeechDuration() const { return f_.maxSpeechDuration; }
    double speechPadding() const { return f_.speechPadding; }
    float silenceThresholdForSplit() const { return f_.silenceThresholdForSplit; }
    std::optional<float> negativeThreshold() const { return f_.negativeThreshold; }
    float negativeThresholdOffset() const { return f_.negativeThresholdOffset; }
    double minSilenceAtMaxSpeech() const { return f_.minSilenceAtMaxSpeech; }
    bool useMaxPossibleSilenceAtMaxSpeech() const { return f_.useMaxPossibleSilenceAtMaxSpeech; }
    const Fields& fields() const { return f_; }

    // negativeThreshold when set; else base − offset, or 0.01 when that is 0.01 or less.
    float effectiveNegativeThreshold(float baseThreshold) const;

private:
    Fields f_;
};

// The speech threshold (at or above: speech) and silence threshold (below: silence) of a
// segmentation run or a live chunk.
struct VadThresholds {
    float speech;
    float silence;
};
VadThresholds vadThresholds(const VadConfig& config, const VadSegmentationConfig& segmentation);

// Seconds to samples at 16 kHz, truncated toward zero.
std::int64_t vadSamples(double seconds);

struct VadState {
    static constexpr int contextLength = 64;
    static constexpr int stateLength = 128;

    std::vector<float> hiddenState;
    std::vector<float> cellState;
    std::vector<float> context;  // the last 64 samples of the previous chunk

    // Zeros: 128, 128 and 64 values.
    static VadState initial();
};

struct VadResult {
    float probability = 0;
    bool isVoiceActive = false;
    double processingTime = 0;  // seconds of wall time
    VadState outputState;
};

struct VadSegment {
    double startTime = 0;  // seconds from the start of the recording
    double endTime = 0;

    double duration() const { return endTime - startTime; }
    std::int64_t startSample(int sampleRate = 16000) const;
    std::int64_t endSample(int sampleRate = 16000) const;
    std::int64_t sampleCount(int sampleRate = 16000) const;
    bool operator==(const VadSegment&) const = default;
};

struct VadStreamState {
    VadState modelState;
    bool triggered = false;
    std::optional<std::int64_t> tempEndSample;  // where the current silence began, inside speech
    std::int64_t processedSamples = 0;

    static VadStreamState initial();
};

struct VadStreamEvent {
    enum class Kind { speechStart, speechEnd };

    Kind kind = Kind::speechStart;
    std::int64_t sampleIndex = 0;
    std::optional<double> time;  // seconds, when asked for

    bool isStart() const { return kind == Kind::speechStart; }
    bool isEnd() const { return kind == Kind::speechEnd; }
    bool operator==(const VadStreamEvent&) const = default;
};

struct VadStreamResult {
    VadStreamState state;
    std::optional<VadStreamEvent> event;
    float probability = 0;
};

}  // namespace ostrel
