#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ml/FeatureProvider.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

class ANEMemoryOptimizer;

// Tracks [batch][frame][speaker] of 0/1 values, three local speakers per frame.
using SpeakerTracks = std::vector<std::vector<std::vector<float>>>;

// Runs the segmentation model over one chunk and decodes its seven powerset classes per
// frame into three 0/1 speaker tracks.
class SegmentationProcessor {
public:
    static constexpr std::int64_t classCount = 7;

    struct Result {
        SpeakerTracks segments;
        platform::ml::DictionaryFeatureProvider featureProvider;
    };

    SegmentationProcessor();

    // Throws DiarizerError: memoryAllocationFailed, or processingFailed for a missing
    // "segments" output or one that is not [batch >= 1, frames >= 1, 7] of 32-bit floats.
    Result getSegments(std::span<const float> audioChunk, const platform::ml::Model& segmentationModel,
                       std::int64_t chunkSize) const;

    // The powerset decoding of [batch][frame][class] scores (ties go to the lower class).
    static SpeakerTracks powersetConversion(const std::vector<std::vector<std::vector<float>>>& scores);

private:
    AppLogger logger_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
};

}  // namespace ostrel
