#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/ml/MultiArray.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerConfig.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"
#include "speech/Diarizer/Offline/Extraction/PLDATransform.hpp"
#include "speech/Diarizer/Offline/Extraction/SegmentationChunkStream.hpp"
#include "speech/Shared/ANEMemoryOptimizer.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioSampleSource.hpp"

namespace ostrel {

// Linear resampling of frame weights with sample centres at half-integer positions.
namespace WeightInterpolation {
struct InterpolationCoefficients {
    InterpolationCoefficients(std::int64_t inputLength, std::int64_t outputLength);
    std::vector<float> interpolate(const std::vector<float>& input) const;

    std::vector<std::int64_t> lowerIndices, upperIndices;
    std::vector<float> lowerWeights, upperWeights;
    std::int64_t maxIndex = 0;
    std::int64_t outputLength = 0;
};
}  // namespace WeightInterpolation

// The whole-file embedder: a filter-bank model turns a window of samples into features, and
// a weighted embedding model pools them under one local speaker's frame weights into a
// 256-value embedding; the PLDA projection follows in batches.
class OfflineEmbeddingExtractor {
public:
    // Throws OfflineDiarizationError::processingFailed (after an error log) when a model
    // lacks one of the features the pipeline needs.
    OfflineEmbeddingExtractor(LoadedModel fbankModel, LoadedModel embeddingModel, PLDATransform pldaTransform,
                              OfflineDiarizerConfig config);

    // One embedding per window and local speaker with a usable mask, as chunks arrive.
    std::vector<TimedEmbedding> extractEmbeddings(const AudioSampleSource& audioSource, SegmentationChunkStream& stream,
                                                  std::stop_token stop = {}) const;
    // The same over a complete segmentation of samples in memory.
    std::vector<TimedEmbedding> extractEmbeddings(const std::vector<float>& audio, const SegmentationOutput& segmentation,
                                                  std::stop_token stop = {}) const;

    // The raw embedding of the audio between two times, placed at the start of a silent window.
    std::vector<float> embedSpan(const AudioSampleSource& audioSource, double startSeconds, double endSeconds) const;

    // One zero-input pass through both models.
    void performEmbeddingWarmup() const;

    // Where the stage timings of the timing line are read (the steady clock unless replaced).
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

    const std::vector<std::int64_t>& fbankInputShape() const { return fbankInputShape_; }
    const std::vector<std::int64_t>& weightInputShape() const { return weightInputShape_; }
    std::int64_t audioSampleCount() const { return audioSampleCount_; }
    std::int64_t weightFrameCount() const { return weightFrameCount_; }
    std::int64_t modelBatchLimit() const { return modelBatchLimit_; }

    // Shape resolution over a declared shape (-1 or 0 for a flexible dimension).
    static std::int64_t resolveElementCount(const std::vector<std::int64_t>& shape, std::int64_t fallback);
    static std::vector<std::int64_t> sanitizedShape(const std::vector<std::int64_t>& shape,
                                                    const std::vector<std::int64_t>& fallback);

private:
    using ArrayPtr = std::shared_ptr<platform::ml::MultiArray>;
    ArrayPtr prepareFbankInput(const float* samples, std::int64_t length) const;
    std::vector<ArrayPtr> runFbankBatch(const std::vector<ArrayPtr>& audioArrays) const;
    ArrayPtr runFbankModel(const ArrayPtr& audioArray) const;
    ArrayPtr prepareWeightsInput(const std::vector<float>& weights) const;
    std::vector<float> runEmbeddingModel(const ArrayPtr& fbankFeatures, const ArrayPtr& weightsArray) const;

    LoadedModel fbankModel_, embeddingModel_;
    PLDATransform pldaTransform_;
    OfflineDiarizerConfig config_;
    AppLogger logger_{"OfflineEmbedding"};
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    std::vector<std::int64_t> fbankInputShape_, weightInputShape_;
    std::int64_t windowSamples_ = 0;
    std::int64_t audioSampleCount_ = 1, weightFrameCount_ = 1, modelBatchLimit_ = 1;
};

}  // namespace ostrel
