#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "speech/Diarizer/Offline/Core/OfflineDiarizerConfig.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"
#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioSampleSource.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

enum class SegmentationChunkContinuation { proceed, stop };

// Runs the segmentation model over a whole recording in overlapping windows, up to 32 windows
// per prediction, and decodes each window's powerset scores into class log-probabilities and
// 0/1 weights of three local speakers. Each decoded window goes to the handler at once.
class OfflineSegmentationProcessor {
public:
    using ChunkHandler = std::function<SegmentationChunkContinuation(const SegmentationChunk&)>;
    static constexpr int maxBatch = 32;
    static constexpr int localSpeakers = 3;

    OfflineSegmentationProcessor();

    // Throws OfflineDiarizationError (noSpeechDetected for no samples; processingFailed for an
    // output it cannot read), the source's and the model's errors, and platform::Cancelled.
    SegmentationOutput process(const AudioSampleSource& audioSource, const LoadedModel& segmentationModel,
                               const OfflineDiarizerConfig& config, const ChunkHandler& chunkHandler = {},
                               std::stop_token stop = {}) const;

    const std::vector<std::vector<int>>& powerset() const { return powerset_; }
    const ANEMemoryOptimizer& memoryOptimizer() const { return *memoryOptimizer_; }

    // Where the preparation and prediction times of the timing line are read (the steady clock
    // unless replaced).
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

private:
    AppLogger logger_{"OfflineSegmentation"};
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    std::vector<std::vector<int>> powerset_;
};

}  // namespace ostrel
