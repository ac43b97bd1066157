#include "speech/ASR/Shared/ModelFolderLoader.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"

namespace ostrel::ModelFolderLoader {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) || fs::exists(path, ec);
}

LoadedModel load(const std::string& name, const fs::path& folder, const ModelConfiguration& configuration,
                 const std::string& notFoundPrefix) {
    if (const fs::path compiled = folder / (name + ".mlmodelc"); present(compiled))
        return platform::ml::Model::load(compiled, configuration);
    if (const fs::path package = folder / (name + ".mlpackage"); present(package))
        return platform::ml::Model::load(package, configuration);
    throw ASRError::processingFailed(notFoundPrefix + name);
}

}  // namespace ostrel::ModelFolderLoader
