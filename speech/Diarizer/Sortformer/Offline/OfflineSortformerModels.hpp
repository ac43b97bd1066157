#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ml/MultiArray.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerConfig.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

class ANEMemoryOptimizer;

// The offline Sortformer model with its two reusable input arrays (copies share them).
struct OfflineSortformerModels {
    LoadedModel mainModel;
    double compilationDuration = 0;
    OfflineSortformerConfig config;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    std::shared_ptr<platform::ml::MultiArray> melArray;        // [1, 128, 3072], band-major
    std::shared_ptr<platform::ml::MultiArray> melLengthArray;  // [1]

    static OfflineSortformerModels make(const OfflineSortformerConfig& config, LoadedModel main, double compilationDuration);
    static OfflineSortformerModels load(const OfflineSortformerConfig& config, const std::filesystem::path& modelPath,
                                        ComputeUnits computeUnits);
    static OfflineSortformerModels loadFromHuggingFace(const OfflineSortformerConfig& config,
                                                       const std::optional<std::filesystem::path>& cacheDirectory,
                                                       ComputeUnits computeUnits,
                                                       DownloadProgressHandler progressHandler = {});

    // One window of frame-major features, of which the first validMelFrames are real; returns
    // the flat speaker probabilities. Throws SortformerError(inferenceFailed) without "speaker_preds".
    std::vector<float> runOffline(const std::vector<float>& melTimeMajor, std::int64_t validMelFrames) const;
};

}  // namespace ostrel
