#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "platform/Uuid.hpp"

namespace ostrel {

// How a segment's activity score is computed from the frame values.
enum class DiarizerActivityType { sigmoids, logits };

// The float-to-float mapping applied to every active frame value of a segment.
float evaluateActivity(DiarizerActivityType type, float value);

// Settings of the streaming speaker timeline.
struct DiarizerTimelineConfig {
    std::int64_t numSpeakers = 1;
    float frameDurationSeconds = 0.08f;
    float onsetThreshold = 0.5f;
    float offsetThreshold = 0.5f;
    std::int64_t onsetPadFrames = 0;
    std::int64_t offsetPadFrames = 0;
    std::int64_t minFramesOn = 0;
    std::int64_t minFramesOff = 0;
    std::optional<std::int64_t> maxStoredFrames;
    DiarizerActivityType activityType = DiarizerActivityType::sigmoids;
    bool storeSegments = true;

    static DiarizerTimelineConfig defaultConfig(std::int64_t numSpeakers, float frameDurationSeconds);
    static DiarizerTimelineConfig sortformerDefault() { return defaultConfig(4, 0.08f); }

    // Every field given in frames; absent slot count and frame duration become 1 and 0.08 s.
    static DiarizerTimelineConfig make(std::optional<std::int64_t> numSpeakers, std::optional<float> frameDurationSeconds,
                                       float onsetThreshold, float offsetThreshold, std::int64_t onsetPadFrames,
                                       std::int64_t offsetPadFrames, std::int64_t minFramesOn, std::int64_t minFramesOff,
                                       DiarizerActivityType activityType, std::optional<std::int64_t> maxStoredFrames,
                                       bool storeSegments);
    // The same with the pads and minimum durations in seconds.
    static DiarizerTimelineConfig makeSeconds(std::optional<std::int64_t> numSpeakers,
                                              std::optional<float> frameDurationSeconds, float onsetThreshold,
                                              float offsetThreshold, float onsetPadSeconds, float offsetPadSeconds,
                                              float minDurationOn, float minDurationOff, DiarizerActivityType activityType,
                                              std::optional<std::int64_t> maxStoredFrames, bool storeSegments);

    float onsetPadSeconds() const { return frameDurationSeconds * static_cast<float>(onsetPadFrames); }
    float offsetPadSeconds() const { return frameDurationSeconds * static_cast<float>(offsetPadFrames); }
    float minDurationOn() const { return frameDurationSeconds * static_cast<float>(minFramesOn); }
    float minDurationOff() const { return frameDurationSeconds * static_cast<float>(minFramesOff); }
    void setOnsetPadSeconds(float s) { onsetPadFrames = framesFor(s); }
    void setOffsetPadSeconds(float s) { offsetPadFrames = framesFor(s); }
    void setMinDurationOn(float s) { minFramesOn = framesFor(s); }
    void setMinDurationOff(float s) { minFramesOff = framesFor(s); }

    // Seconds in whole frames, rounded half away from zero; throws std::invalid_argument when
    // the frame duration is not positive and finite or the result does not fit.
    std::int64_t framesFor(float seconds) const;
};

// One chunk of predictions: finalized frames, then tentative frames that may still change.
struct DiarizerChunkResult {
    DiarizerChunkResult(std::int64_t startFrame, std::vector<float> finalizedPredictions, std::int64_t finalizedFrameCount,
                        std::vector<float> tentativePredictions, std::int64_t tentativeFrameCount);

    std::vector<float> finalizedPredictions;
    std::int64_t finalizedFrameCount;
    std::int64_t startFrame;
    std::vector<float> tentativePredictions;
    std::int64_t tentativeFrameCount;

    std::int64_t tentativeStartFrame() const { return startFrame + finalizedFrameCount; }
    // 0 outside the chunk's frames or slots.
    float probability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const;
    float tentativeProbability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const;
};

// One speaker turn over the half-open frame range [startFrame, endFrame).
struct DiarizerSegment {
    DiarizerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame, bool finalized,
                    float frameDurationSeconds, float activity = 0);
    static DiarizerSegment fromTimes(std::int64_t speakerIndex, float startTime, float endTime, bool finalized,
                                     float frameDurationSeconds, float activity = 0);

    platform::Uuid id() const { return id_; }
    float frameDurationSeconds() const { return frameDurationSeconds_; }
    std::int64_t speakerIndex;
    std::int64_t startFrame;
    std::int64_t endFrame;
    bool isFinalized;
    float activity;

    std::int64_t length() const { return endFrame - startFrame; }
    float duration() const { return frameDurationSeconds_ * static_cast<float>(length()); }
    float startTime() const { return frameDurationSeconds_ * static_cast<float>(startFrame); }
    float endTime() const { return frameDurationSeconds_ * static_cast<float>(endFrame); }
    std::string speakerLabel() const { return "Speaker " + std::to_string(speakerIndex); }

    bool overlaps(const DiarizerSegment& other) const;
    void absorb(const DiarizerSegment& other);
    void extendEnd(std::int64_t frame);
    void extendStart(std::int64_t frame);

    bool operator==(const DiarizerSegment& o) const {
        return startFrame == o.startFrame && endFrame == o.endFrame && speakerIndex == o.speakerIndex;
    }
    bool operator<(const DiarizerSegment& o) const;
    bool operator>(const DiarizerSegment& o) const { return o < *this; }
    bool operator<=(const DiarizerSegment& o) const { return !(o < *this); }
    bool operator>=(const DiarizerSegment& o) const { return !(*this < o); }

private:
    platform::Uuid id_;
    float frameDurationSeconds_;
};

struct DiarizerTimelineUpdate {
    std::vector<DiarizerSegment> finalizedSegments;  // segments this update finalized
    std::vector<DiarizerSegment> tentativeSegments;  // the complete current tentative set
    DiarizerChunkResult chunkResult;
};

enum class DiarizerTimelineErrorCase { misalignedFinalizedPredictions, misalignedTentativePredictions };

// A prediction array whose length is not a multiple of the speaker count.
class DiarizerTimelineError : public platform::CaseError<DiarizerTimelineErrorCase> {
public:
    DiarizerTimelineError(DiarizerTimelineErrorCase c, std::int64_t count, std::int64_t speakers);
    std::int64_t count() const noexcept { return count_; }
    std::int64_t speakers() const noexcept { return speakers_; }

private:
    std::int64_t count_;
    std::int64_t speakers_;
};

}  // namespace ostrel
