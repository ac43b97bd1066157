#pragma once

#include <filesystem>
#include <string>

#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel::ModelFolderLoader {

// Loads `name` from a folder: the compiled "<name>.mlmodelc" when anything is there, else the
// model package "<name>.mlpackage" (which the model runtime reads as it is, so nothing is written
// into the folder). With neither, throws ASRError::processingFailed with `notFoundPrefix` followed
// by the name. Loader errors pass unchanged.
LoadedModel load(const std::string& name, const std::filesystem::path& folder, const ModelConfiguration& configuration,
                 const std::string& notFoundPrefix);

// True when something (file or folder) exists at the path.
bool present(const std::filesystem::path& path);

}  // namespace ostrel::ModelFolderLoader
