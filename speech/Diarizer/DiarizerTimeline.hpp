#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "speech/Diarizer/DiarizerSpeaker.hpp"
#include "speech/Diarizer/DiarizerTimelineTypes.hpp"

namespace ostrel {

// The streaming speaker timeline: per-frame speaker probabilities, fed chunk by chunk as
// finalized frames plus a tentative look-ahead, become finalized and tentative speaker
// segments kept per slot. Every public operation takes the timeline's lock for its whole
// run; a speaker's own lock is only ever taken after it.
class DiarizerTimeline {
public:
    // The segmenter state of one slot after the last finalized frame.
    struct SegmentScratch {
        bool speaking = false;
        bool hasSegment = false;
        std::int64_t startFrame = INT64_MIN;
        std::int64_t endFrame = INT64_MIN;
        float activitySum = 0;
        std::int64_t activeFrameCount = 0;
        std::int64_t unmergedStartFrame = INT64_MIN;
        float unmergedActivitySum = 0;
        std::int64_t unmergedActiveFrameCount = 0;
    };

    struct Snapshot {
        std::map<std::int64_t, DiarizerSpeaker::Snapshot> speakers;
        std::vector<float> finalizedPredictions;
        std::vector<float> tentativePredictions;
        std::int64_t numFinalizedFrames = 0;

    private:
        friend class DiarizerTimeline;
        std::vector<SegmentScratch> scratches;
    };

    struct ConfiguredSnapshot {
        DiarizerTimelineConfig config;
        Snapshot snapshot;
    };

    // Throws std::invalid_argument for fewer than one slot, a negative frame limit or a
    // frame duration that is not positive and finite.
    explicit DiarizerTimeline(DiarizerTimelineConfig config);
    DiarizerTimeline(const Snapshot& snapshot, DiarizerTimelineConfig config);
    explicit DiarizerTimeline(const ConfiguredSnapshot& configured);
    // Whole prediction arrays at once; throws DiarizerTimelineError for misaligned arrays.
    DiarizerTimeline(const std::vector<float>& finalizedPredictions, const std::vector<float>& tentativePredictions,
                     DiarizerTimelineConfig config, bool isComplete);
    DiarizerTimeline(const std::vector<float>& allPredictions, DiarizerTimelineConfig config, bool isComplete);
    DiarizerTimeline(const DiarizerTimeline&) = delete;
    DiarizerTimeline& operator=(const DiarizerTimeline&) = delete;

    const DiarizerTimelineConfig& config() const { return config_; }
    std::int64_t speakerCapacity() const { return config_.numSpeakers; }

    std::vector<float> finalizedPredictions() const;
    std::vector<float> tentativePredictions() const;
    std::int64_t numFinalizedFrames() const;
    std::int64_t numTentativeFrames() const;
    std::int64_t numFrames() const;
    std::map<std::int64_t, std::shared_ptr<DiarizerSpeaker>> speakers() const;
    bool hasSegments() const;
    float finalizedDuration() const;
    float tentativeDuration() const;
    float duration() const;

    DiarizerTimelineUpdate addPredictions(const std::vector<float>& finalizedPredictions,
                                          const std::vector<float>& tentativePredictions);
    // Throws DiarizerTimelineError for misaligned arrays, std::invalid_argument when the
    // chunk's finalized frame count disagrees with its array; nothing changes then.
    DiarizerTimelineUpdate addChunk(const DiarizerChunkResult& chunk);
    void finalize();
    void reset(bool keepingSpeakers);
    // Keeps only the speakers the predicate selects (it runs under the timeline's lock and
    // must not call the timeline).
    template <class Predicate>
        requires std::is_invocable_r_v<bool, Predicate, const DiarizerSpeaker&>
    void reset(Predicate&& keepingSpeakersWhere) {
        resetKeepingWhere(std::function<bool(const DiarizerSpeaker&)>(std::forward<Predicate>(keepingSpeakersWhere)));
    }
    DiarizerTimelineUpdate rebuild(const std::vector<float>& finalizedPredictions,
                                   const std::vector<float>& tentativePredictions, bool keepingSpeakers,
                                   bool isComplete);
    void rollback(const Snapshot& snapshot, bool keepingSpeakers);
    Snapshot takeSnapshot() const;

    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(const std::optional<std::string>& name,
                                                   std::optional<std::int64_t> atIndex = std::nullopt);
    std::shared_ptr<DiarizerSpeaker> upsertSpeaker(const std::shared_ptr<DiarizerSpeaker>& speaker,
                                                   std::optional<std::int64_t> atIndex, bool transferCurrentSegment);
    std::shared_ptr<DiarizerSpeaker> removeSpeaker(std::int64_t atIndex, bool clearCurrentSegment);

    // NaN where the frame is not stored (not finalized yet, trimmed, or out of range).
    float probability(std::int64_t speaker, std::int64_t frame) const;
    float tentativeProbability(std::int64_t speaker, std::int64_t frame) const;

private:
    void resetKeepingWhere(const std::function<bool(const DiarizerSpeaker&)>& keep);
    DiarizerTimelineUpdate addChunkUnlocked(const DiarizerChunkResult& chunk);
    void finalizeUnlocked();
    void resetUnlocked(bool keepingSpeakers);
    DiarizerTimelineUpdate rebuildUnlocked(const std::vector<float>& finalized, const std::vector<float>& tentative,
                                           bool keepingSpeakers, bool isComplete);
    void updateSegments(const std::vector<float>& predictions, bool isFinalized, bool addTrailingTentative,
                        std::vector<DiarizerSegment>& finalizedOut, std::vector<DiarizerSegment>& tentativeOut);
    void emit(std::int64_t slot, std::int64_t start, std::int64_t end, bool finalized, float activity,
              std::vector<DiarizerSegment>& finalizedOut, std::vector<DiarizerSegment>& tentativeOut);
    void trimPredictions();
    void verifyPredictionCounts(const std::vector<float>& finalized, const std::vector<float>& tentative) const;
    std::optional<std::int64_t> chooseSlot(std::optional<std::int64_t> atIndex) const;

    mutable std::mutex mutex_;
    const DiarizerTimelineConfig config_;
    std::map<std::int64_t, std::shared_ptr<DiarizerSpeaker>> speakers_;
    std::vector<float> finalized_;
    std::vector<float> tentative_;
    std::int64_t finalizedCursorFrame_ = 0;
    std::vector<SegmentScratch> scratches_;
};

}  // namespace ostrel
