#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "speech/Repo.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {
class AppLogger;
}

namespace ostrel::ModelFolderLoader {

// Loads `name` from a folder: the compiled "<name>.mlmodelc" when anything is there, else the
// model package "<name>.mlpackage" (which the model runtime reads as it is, so nothing is written
// into the folder). With neither, throws ASRError::processingFailed with `notFoundPrefix` followed
// by the name. Loader errors pass unchanged.
LoadedModel load(const std::string& name, const std::filesystem::path& folder, const ModelConfiguration& configuration,
                 const std::string& notFoundPrefix);

// True when something (file or folder) exists at the path.
bool present(const std::filesystem::path& path);

// Fetches `repo` (only `variant`'s files when one is named) into `root` and returns `folder`, the
// repository's folder there. When `modelsExist()` says the folder is complete nothing is fetched;
// `force` deletes the folder first (a failed removal still goes on to the download). Logs
// "<label> models already present at: <folder>", or "Downloading <label> models from HuggingFace..."
// and "Successfully downloaded <label> models".
std::filesystem::path download(Repo repo, const std::filesystem::path& root, const std::filesystem::path& folder,
                               const std::optional<std::string>& variant, bool force,
                               const std::function<bool()>& modelsExist, const std::string& label,
                               const AppLogger& logger, DownloadProgressHandler progressHandler);

}  // namespace ostrel::ModelFolderLoader
