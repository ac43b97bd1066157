#pragma once

#include <filesystem>
#include <optional>

#include "speech/ModelNames.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

// The online diarizer's compiled model pair and the time it took to obtain it.
struct DiarizerModels {
    LoadedModel segmentationModel;
    LoadedModel embeddingModel;
    double compilationDuration = 0;

    // Makes the pair present under the repository's folder and loads it, with one
    // purge-and-re-download recovery. A given folder whose name is not the repository's
    // folder name holds the repository's folder inside it. Throws
    // DiarizerError(modelDownloadFailed) when the hub returns without one of the models.
    static DiarizerModels download(const std::optional<std::filesystem::path>& to = std::nullopt,
                                   const std::optional<ModelConfiguration>& configuration = std::nullopt,
                                   DownloadProgressHandler progressHandler = {});
    static DiarizerModels load(const std::optional<std::filesystem::path>& from = std::nullopt,
                               const std::optional<ModelConfiguration>& configuration = std::nullopt,
                               DownloadProgressHandler progressHandler = {});
    static DiarizerModels downloadIfNeeded(const std::optional<std::filesystem::path>& to = std::nullopt,
                                           const std::optional<ModelConfiguration>& configuration = std::nullopt,
                                           DownloadProgressHandler progressHandler = {});
    // Loads two compiled models as given: no download, no recovery.
    static DiarizerModels load(const std::filesystem::path& localSegmentationModel,
                               const std::filesystem::path& localEmbeddingModel,
                               const std::optional<ModelConfiguration>& configuration = std::nullopt);

    static std::filesystem::path defaultModelsDirectory();
    // Low-precision GPU accumulation; CPU and Neural Engine when "CI" is set, else all units.
    static ModelConfiguration defaultConfiguration();
    static const NameSet& requiredModelNames();
};

}  // namespace ostrel
