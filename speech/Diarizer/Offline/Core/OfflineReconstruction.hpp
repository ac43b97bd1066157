#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "speech/Diarizer/Core/DiarizerTypes.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerConfig.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

// Re-embedding of stretches where one speaker talks but no chunk voted for any cluster.
namespace ZeroVoteReembedder {
struct Assignment {
    std::int64_t clusterIndex = 0;
    std::vector<double> cosines;
};
// Half-open frame ranges of zero-vote frames lasting at least minDurationSeconds.
std::vector<std::pair<std::int64_t, std::int64_t>> detectRuns(const std::vector<std::int64_t>& speakerCountPerFrame,
                                                              const std::vector<std::vector<double>>& activationSums,
                                                              double frameDuration, double minDurationSeconds);
std::optional<Assignment> assignment(const std::vector<double>& embedding,
                                     const std::vector<std::vector<double>>& centroids);
}  // namespace ZeroVoteReembedder

// Turns per-chunk cluster decisions into one timeline of speaker turns for the whole file.
class OfflineReconstruction {
public:
    using SpanEmbedder = std::function<std::optional<std::vector<float>>(double startSeconds, double endSeconds)>;

    explicit OfflineReconstruction(OfflineDiarizerConfig config, AppLogger logger = AppLogger("OfflineReconstruction"))
        : config_(std::move(config)), logger_(std::move(logger)) {}

    std::vector<TimedSpeakerSegment> buildSegments(const SegmentationOutput& segmentation,
                                                   const std::vector<std::vector<std::int64_t>>& hardClusters,
                                                   const std::vector<std::vector<double>>& centroids,
                                                   const SpanEmbedder& spanEmbedder = {}) const;

    std::map<std::string, std::vector<float>> buildSpeakerDatabase(const std::vector<TimedSpeakerSegment>& segments) const;

    std::vector<TimedSpeakerSegment> mergeSegments(std::vector<TimedSpeakerSegment> segments, double gapThreshold) const;
    std::vector<TimedSpeakerSegment> sanitize(std::vector<TimedSpeakerSegment> segments) const;
    std::vector<TimedSpeakerSegment> excludeOverlaps(const std::vector<TimedSpeakerSegment>& segments) const;

private:
    OfflineDiarizerConfig config_;
    AppLogger logger_;
};

}  // namespace ostrel
