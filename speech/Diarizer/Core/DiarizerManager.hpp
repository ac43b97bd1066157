#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "speech/Diarizer/Clustering/SpeakerManager.hpp"
#include "speech/Diarizer/Core/DiarizerModels.hpp"
#include "speech/Diarizer/Core/DiarizerTypes.hpp"
#include "speech/Diarizer/Extraction/EmbeddingExtractor.hpp"
#include "speech/Diarizer/Segmentation/SegmentationProcessor.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

// Online diarization: cuts 16 kHz samples into chunks, segments each into up to three
// local speakers, embeds them and matches them against the speaker database it owns, so
// speaker ids stay stable across chunks and calls. One caller at a time.
class DiarizerManager {
public:
    // Frame step of the segmentation model, seconds.
    static constexpr double frameStepSeconds = 0.016875;

    explicit DiarizerManager(DiarizerConfig config = {});

    bool isAvailable() const { return models_.has_value(); }
    void initialize(const DiarizerModels& models);
    void cleanup();
    LoadedModel segmentationModel() const { return models_ ? models_->segmentationModel : nullptr; }
    const DiarizerConfig& config() const { return config_; }

    void initializeKnownSpeakers(const std::vector<Speaker>& speakers);
    AudioValidationResult validateAudio(std::span<const float> samples) const;
    bool validateEmbedding(const std::vector<float>& embedding) const;

    // One embedding of the samples as given, with an all-ones mask.
    std::vector<float> extractSpeakerEmbedding(std::span<const float> samples);

    // Throws DiarizerError: notInitialized without models; processingFailed for a sample
    // rate, chunk duration or overlap that gives no positive chunk step.
    DiarizationResult performCompleteDiarization(std::span<const float> samples, std::int64_t sampleRate = 16000,
                                                 double atTime = 0,
                                                 const std::function<void(double)>& progressHandler = {});

    const SegmentationProcessor& segmentationProcessor() const { return segmentationProcessor_; }
    std::shared_ptr<EmbeddingExtractor> embeddingExtractor;
    SpeakerManager speakerManager;
    // Where the stage times of a debug run are read from.
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

private:
    struct ChunkTimings {
        double segmentation = 0, embedding = 0, clustering = 0;
    };
    struct ChunkOutcome {
        std::vector<TimedSpeakerSegment> segments;
        ChunkTimings timings;
    };

    ChunkOutcome processChunkWithSpeakerTracking(std::span<const float> chunk, double chunkOffset,
                                                 std::int64_t overlapFrames, std::int64_t chunkSize,
                                                 std::vector<float>& chunkBuffer);
    std::vector<TimedSpeakerSegment> createTimedSegments(const std::vector<std::vector<float>>& tracks,
                                                         double chunkOffset,
                                                         const std::vector<std::vector<float>>& embeddings,
                                                         const std::vector<std::string>& speakerIds,
                                                         const std::vector<float>& activities) const;

    AppLogger logger_;
    DiarizerConfig config_;
    std::optional<DiarizerModels> models_;
    SegmentationProcessor segmentationProcessor_;
};

}  // namespace ostrel
