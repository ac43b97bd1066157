#include "speech/Diarizer/DiarizerTimelineTypes.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ostrel {

namespace {

std::int64_t roundedFrames(float value) {
    const float r = std::round(value);  // halves away from zero
    if (!std::isfinite(r) || std::fabs(r) >= 9.2e18f) throw std::invalid_argument("frame count out of range");
    return static_cast<std::int64_t>(r);
}

}  // namespace

float evaluateActivity(DiarizerActivityType type, float value) {
    if (type == DiarizerActivityType::sigmoids) return value;
    float c = value;
    if (c > 0.999999f) c = 0.999999f;
    else if (c <= 0.000001f) c = 0.000001f;
    return std::log(c / (1.0f - c));
}

DiarizerTimelineConfig DiarizerTimelineConfig::defaultConfig(std::int64_t numSpeakers, float frameDurationSeconds) {
    DiarizerTimelineConfig c;
    c.numSpeakers = numSpeakers;
    c.frameDurationSeconds = frameDurationSeconds;
    return c;
}

DiarizerTimelineConfig DiarizerTimelineConfig::make(std::optional<std::int64_t> numSpeakers,
                                                    std::optional<float> frameDuration, float onset, float offset,
                                                    std::int64_t onsetPad, std::int64_t offsetPad, std::int64_t minOn,
                                                    std::int64_t minOff, DiarizerActivityType activity,
                                                    std::optional<std::int64_t> maxStored, bool store) {
    DiarizerTimelineConfig c;
    c.numSpeakers = numSpeakers.value_or(1);
    c.frameDurationSeconds = frameDuration.value_or(0.08f);
    c.onsetThreshold = onset;
    c.offsetThreshold = offset;
    c.onsetPadFrames = onsetPad;
    c.offsetPadFrames = offsetPad;
    c.minFramesOn = minOn;
    c.minFramesOff = minOff;
    c.activityType = activity;
    c.maxStoredFrames = maxStored;
    c.storeSegments = store;
    return c;
}

DiarizerTimelineConfig DiarizerTimelineConfig::makeSeconds(std::optional<std::int64_t> numSpeakers,
                                                           std::optional<float> frameDuration, float onset, float offset,
                                                           float onsetPad, float offsetPad, float minOn, float minOff,
                                                           DiarizerActivityType activity,
                                                           std::optional<std::int64_t> maxStored, bool store) {
    DiarizerTimelineConfig c = make(numSpeakers, frameDuration, onset, offset, 0, 0, 0, 0, activity, maxStored, store);
    c.setOnsetPadSeconds(onsetPad);
    c.setOffsetPadSeconds(offsetPad);
    c.setMinDurationOn(minOn);
    c.setMinDurationOff(minOff);
    return c;
}

std::int64_t DiarizerTimelineConfig::framesFor(float seconds) const {
    if (!(frameDurationSeconds > 0) || !std::isfinite(frameDurationSeconds))
        throw std::invalid_argument("frame duration must be positive and finite");
    return roundedFrames(seconds / frameDurationSeconds);
}

DiarizerChunkResult::DiarizerChunkResult(std::int64_t start, std::vector<float> finalized, std::int64_t finalizedCount,
                                         std::vector<float> tentative, std::int64_t tentativeCount)
    : finalizedPredictions(std::move(finalized)), finalizedFrameCount(finalizedCount), startFrame(start),
      tentativePredictions(std::move(tentative)), tentativeFrameCount(tentativeCount) {}

namespace {
float lookup(const std::vector<float>& values, std::int64_t count, std::int64_t speaker, std::int64_t frame,
             std::int64_t numSpeakers) {
    if (frame < 0 || speaker < 0 || frame >= count || speaker >= numSpeakers) return 0.0f;
    const std::int64_t at = frame * numSpeakers + speaker;
    if (at >= static_cast<std::int64_t>(values.size())) return 0.0f;
    return values[static_cast<std::size_t>(at)];
}
}  // namespace

float DiarizerChunkResult::probability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const {
    return lookup(finalizedPredictions, finalizedFrameCount, speaker, frame, numSpeakers);
}

float DiarizerChunkResult::tentativeProbability(std::int64_t speaker, std::int64_t frame,
                                                std::int64_t numSpeakers) const {
    return lookup(tentativePredictions, tentativeFrameCount, speaker, frame, numSpeakers);
}

DiarizerSegment::DiarizerSegment(std::int64_t speaker, std::int64_t start, std::int64_t end, bool finalized,
                                 float frameDuration, float activity_)
    : speakerIndex(speaker), startFrame(start), endFrame(end), isFinalized(finalized), activity(activity_),
      id_(platform::Uuid::random()), frameDurationSeconds_(frameDuration) {}

DiarizerSegment DiarizerSegment::fromTimes(std::int64_t speaker, float startTime, float endTime, bool finalized,
                                           float frameDuration, float activity) {
    return DiarizerSegment(speaker, roundedFrames(startTime / frameDuration), roundedFrames(endTime / frameDuration),
                           finalized, frameDuration, activity);
}

bool DiarizerSegment::overlaps(const DiarizerSegment& o) const {
    return endFrame >= o.startFrame && o.endFrame >= startFrame;
}

void DiarizerSegment::absorb(const DiarizerSegment& o) {
    const float a = static_cast<float>(length()), b = static_cast<float>(o.length());
    activity = (a + b) > 0 ? (activity * a + o.activity * b) / (a + b) : 0.0f;
    startFrame = std::min(startFrame, o.startFrame);
    endFrame = std::max(endFrame, o.endFrame);
}

void DiarizerSegment::extendEnd(std::int64_t frame) { endFrame = std::max(endFrame, frame); }
void DiarizerSegment::extendStart(std::int64_t frame) { startFrame = std::min(startFrame, frame); }

bool DiarizerSegment::operator<(const DiarizerSegment& o) const {
    if (startFrame != o.startFrame) return startFrame < o.startFrame;
    if (endFrame != o.endFrame) return endFrame < o.endFrame;
    return speakerIndex < o.speakerIndex;
}

DiarizerTimelineError::DiarizerTimelineError(DiarizerTimelineErrorCase c, std::int64_t count, std::int64_t speakers)
    : CaseError(c, std::string(c == DiarizerTimelineErrorCase::misalignedFinalizedPredictions
                                   ? "The number of finalized predictions ("
                                   : "The number of tentative predictions (") +
                       std::to_string(count) + ") isn't a " + "multiple of the speaker count (" +
                       std::to_string(speakers) + ")."),
      count_(count), speakers_(speakers) {}

}  // namespace ostrel
