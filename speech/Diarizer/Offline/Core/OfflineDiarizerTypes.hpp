#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

// Per chunk, frame and class (or local speaker): the segmentation of a whole recording.
struct SegmentationOutput {
    std::vector<std::vector<std::vector<float>>> logProbs;
    std::vector<std::vector<std::vector<float>>> speakerWeights;
    std::int64_t numChunks = 0;
    std::int64_t numFrames = 0;
    std::int64_t numSpeakers = 0;
    std::vector<double> chunkOffsets;
    double frameDuration = 0;
};

// One window of the segmentation, handed over while the rest is still being segmented.
struct SegmentationChunk {
    std::int64_t chunkIndex = 0;
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    std::vector<std::vector<float>> logProbs;
    std::vector<std::vector<float>> speakerWeights;
};

// One local speaker's embedding in one chunk.
struct TimedEmbedding {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    std::vector<float> frameWeights;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
    std::vector<double> rho128;
};

// The outcome of VBx refinement and of the speaker-count step after it.
struct VBxOutput {
    static constexpr double activeClusterEpsilon = 1e-7;

    std::vector<std::vector<double>> gamma;
    std::vector<double> pi;
    std::vector<std::vector<std::int64_t>> hardClusters;
    std::vector<std::vector<double>> centroids;
    std::int64_t numClusters = 0;
    std::vector<double> elbos;
    bool wasAdjusted = false;
    std::optional<std::int64_t> originalClusterCount;

    // Clusters whose weight exceeds the epsilon (numClusters without weights).
    std::int64_t activeClusterCount() const;
    // Distinct most-responsible clusters over the rows of gamma.
    std::int64_t assignedClusterCount() const;
};

}  // namespace ostrel
