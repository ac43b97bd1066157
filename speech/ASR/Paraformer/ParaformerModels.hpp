#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "speech/ASR/Paraformer/ParaformerConfig.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

class AppLogger;

// One loaded Paraformer model set: preprocessor, encoder, integrate-and-fire weight model,
// decoder and the vocabulary. Copies share the models.
struct ParaformerModels {
    LoadedModel preprocessor;
    LoadedModel encoder;
    LoadedModel cifAlphas;
    LoadedModel decoder;
    std::map<std::int64_t, std::string> vocabulary;

    static const AppLogger& logger();

    // Makes the precision's entries present (fetching them when not) and loads them, with one
    // purge-and-fetch-again recovery when loading fails.
    static ParaformerModels downloadAndLoad(ParaformerPrecision precision, DownloadProgressHandler progressHandler = {});
    // Returns the repository folder; `force` deletes it and fetches again.
    static std::filesystem::path download(ParaformerPrecision precision, bool force = false,
                                          DownloadProgressHandler progressHandler = {});
    static ParaformerModels load(const std::filesystem::path& folder, ParaformerPrecision precision);
    // Every required entry present and complete (no ".partial" leftovers).
    static bool modelsExist(const std::filesystem::path& folder, ParaformerPrecision precision);

    static std::filesystem::path repositoryFolder();
    static std::set<std::string> requiredFiles(ParaformerPrecision precision);
};

}  // namespace ostrel
