#pragma once

#include <filesystem>

#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

// One speech segment of the FSMN detector, in milliseconds from the start of the audio.
struct FsmnVadSegment {
    long long startMs = 0;
    long long endMs = 0;
    bool operator==(const FsmnVadSegment&) const = default;
};

// The FSMN detector's two models: the preprocessor (16 kHz samples to 400-value feature
// frames every 10 ms) and the scorer (a silence probability per frame).
struct FsmnVadModels {
    LoadedModel preprocessor;
    LoadedModel scorer;

    static const AppLogger& logger();

    // Makes sure both models are in "fsmn-vad" under the models root (Application Support
    // "Ostrel/Models"); `force` deletes the folder and fetches it again. Returns the folder.
    static std::filesystem::path download(bool force = false, DownloadProgressHandler progressHandler = {});
    // Loads both models from a folder (compiled ".mlmodelc", or else ".mlpackage").
    static FsmnVadModels load(const std::filesystem::path& folder);
    static FsmnVadModels downloadAndLoad(DownloadProgressHandler progressHandler = {});
    static bool modelsExist(const std::filesystem::path& folder);
};

}  // namespace ostrel
