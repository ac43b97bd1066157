#include "speech/ASR/Shared/ModelFolderLoader.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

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

fs::path download(Repo repo, const fs::path& root, const fs::path& folder, const std::optional<std::string>& variant,
                  bool force, const std::function<bool()>& modelsExist, const std::string& label,
                  const AppLogger& logger, DownloadProgressHandler progressHandler) {
    if (force) {
        // A fresh copy is fetched beside the cached one and swapped in once complete.
        logger.info("Downloading " + label + " models from HuggingFace...");
        ModelHub::replaceFromHub(repo, root, variant, {}, DownloadConfig::defaults(), std::move(progressHandler));
        logger.info("Successfully downloaded " + label + " models");
        return folder;
    }
    if (modelsExist()) {
        logger.info(label + " models already present at: " + folder.string());
        return folder;
    }
    logger.info("Downloading " + label + " models from HuggingFace...");
    ModelHub::download(repo, root, variant, {}, DownloadConfig::defaults(), std::move(progressHandler));
    logger.info("Successfully downloaded " + label + " models");
    return folder;
}

}  // namespace ostrel::ModelFolderLoader
