#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

// The loaded model set of whole-file diarization: segmentation, filter-bank front end,
// speaker embedding and PLDA projection, with the PLDA psi vector.
struct OfflineDiarizerModels {
    LoadedModel segmentationModel;
    LoadedModel fbankModel;
    LoadedModel embeddingModel;
    LoadedModel pldaRhoModel;
    std::vector<double> pldaPsi;
    double compilationDuration = 0;

    static std::filesystem::path defaultModelsDirectory();

    // Makes the "offline" files of the diarizer repository present under
    // directory/"speaker-diarization" and loads them (one purge-and-re-download recovery per
    // load); the filter bank always runs on the CPU. Throws OfflineDiarizationError for a
    // missing model or unusable PLDA parameters, and the hub's and runtime's errors.
    static OfflineDiarizerModels load(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                      const std::optional<ModelConfiguration>& configuration = std::nullopt,
                                      DownloadProgressHandler progressHandler = {});

    // Loads the set from a folder that holds its files itself (a model folder the user
    // named), as it stands: nothing is downloaded, replaced or removed. A file that is
    // missing or cannot be loaded is named in the error.
    static OfflineDiarizerModels loadFolder(const std::filesystem::path& folder,
                                            const std::optional<ModelConfiguration>& configuration = std::nullopt);

    // The psi values of "plda-parameters.json", looked up in the usual places below the folder.
    static std::vector<double> loadPLDAPsi(const std::filesystem::path& directory);
    // Standard Base64, skipping characters outside the alphabet; nullopt when undecodable.
    static std::optional<std::string> decodeBase64(const std::string& text);
};

}  // namespace ostrel
