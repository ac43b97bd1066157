#include "speech/Speaker/CampPlusModels.hpp"

#include <system_error>

#include "platform/Paths.hpp"
#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger log(AppLogger::defaultSubsystem(), "CampPlusModels");
    return log;
}

fs::path modelsRoot() {
    fs::path data = platform::dataHome();
    if (data.empty()) data = platform::temporaryDirectory();
    return data / "Ostrel" / "Models";
}

LoadedModel loadOne(const fs::path& folder, const std::string& name, ComputeUnits units) {
    ModelConfiguration configuration;
    configuration.computeUnits = units;
    std::error_code ec;
    const fs::path compiled = folder / (name + ".mlmodelc");
    if (fs::exists(compiled, ec)) return platform::ml::Model::load(compiled, configuration);
    // The model runtime reads a package folder as it is: loading it is its compilation.
    const fs::path package = folder / (name + ".mlpackage");
    if (fs::exists(package, ec)) return platform::ml::Model::load(package, configuration);
    throw ASRError::processingFailed("CAM++ model not found: " + name);
}

}  // namespace

fs::path CampPlusModels::modelFolder() { return modelsRoot() / repo::folderName(Repo::campPlus); }

bool CampPlusModels::modelsExist(const fs::path& folder) {
    std::error_code ec;
    return fs::exists(folder / ModelNames::CampPlus::preprocessorFile, ec) &&
           fs::exists(folder / ModelNames::CampPlus::modelFile, ec);
}

fs::path CampPlusModels::download(bool force, DownloadProgressHandler progressHandler) {
    const fs::path root = modelsRoot();
    const fs::path folder = modelFolder();
    if (force) {
        // A fresh copy is fetched beside the cached one and swapped in once complete.
        ModelHub::replaceFromHub(Repo::campPlus, root, std::nullopt, {}, DownloadConfig{}, std::move(progressHandler));
        return folder;
    }
    if (modelsExist(folder)) {
        logger().info("CAM++ models already present at: " + folder.string());
        return folder;
    }
    logger().info("Downloading CAM++ models from HuggingFace...");
    ModelHub::download(Repo::campPlus, root, std::nullopt, {}, DownloadConfig{}, std::move(progressHandler));
    return folder;
}

CampPlusModels CampPlusModels::load(const fs::path& folder) {
    CampPlusModels pair;
    pair.preprocessor = loadOne(folder, ModelNames::CampPlus::preprocessor, ComputeUnits::cpuOnly);
    pair.model = loadOne(folder, ModelNames::CampPlus::model, ComputeUnits::cpuAndGPU);
    logger().info("Loaded CAM++ speaker-embedding models");
    return pair;
}

CampPlusModels CampPlusModels::downloadAndLoad(DownloadProgressHandler progressHandler) {
    return load(download(false, std::move(progressHandler)));
}

}  // namespace ostrel
