#pragma once

#include <filesystem>

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

// The CAM++ preprocessor and embedding network, found, downloaded and loaded together.
struct CampPlusModels {
    LoadedModel preprocessor;  // CPU only
    LoadedModel model;         // CPU and GPU

    // The model folder: <Application Support>/Ostrel/Models/campplus.
    static std::filesystem::path modelFolder();
    // Returns the model folder, downloading the repository into it unless both compiled
    // models are present (force removes the folder first).
    static std::filesystem::path download(bool force = false, DownloadProgressHandler progressHandler = {});
    // Loads "CamPlusPreprocessor" then "CamPlusPlus" from their ".mlmodelc" folders, or
    // from ".mlpackage" folders when only those exist. Throws ASRError::processingFailed
    // ("CAM++ model not found: <name>") when neither form exists.
    static CampPlusModels load(const std::filesystem::path& folder);
    static CampPlusModels downloadAndLoad(DownloadProgressHandler progressHandler = {});
    static bool modelsExist(const std::filesystem::path& folder);
};

}  // namespace ostrel
