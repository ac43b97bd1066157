#include "speech/VAD/Fsmn/FsmnVadModels.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

bool fsmnModelPresent(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The compiled model when there is one; else a model package, which the model runtime reads
// as it is (there is no separate compile step on this platform).
LoadedModel loadModel(const std::string& name, const fs::path& folder, ComputeUnits units) {
    const ModelConfiguration configuration = MLModelConfigurationUtils::defaultConfiguration(units);
    if (const fs::path compiled = folder / (name + ".mlmodelc"); fsmnModelPresent(compiled))
        return platform::ml::Model::load(compiled, configuration);
    if (const fs::path package = folder / (name + ".mlpackage"); fsmnModelPresent(package))
        return platform::ml::Model::load(package, configuration);
    throw ASRError::processingFailed("FSMN-VAD model not found: " + name);
}

}  // namespace

const AppLogger& FsmnVadModels::logger() {
    static const AppLogger l("FsmnVadModels");
    return l;
}

bool FsmnVadModels::modelsExist(const fs::path& folder) {
    return fsmnModelPresent(folder / ModelNames::FsmnVad::preprocessorFile) && fsmnModelPresent(folder / ModelNames::FsmnVad::scorerFile);
}

fs::path FsmnVadModels::download(bool force, DownloadProgressHandler progressHandler) {
    const fs::path root = MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path folder = root / repo::folderName(Repo::fsmnVad);
    if (force) {
        // A fresh copy is fetched beside the cached one and swapped in once complete.
        ModelHub::replaceFromHub(Repo::fsmnVad, root, std::nullopt, {}, DownloadConfig::defaults(),
                                 std::move(progressHandler));
        return folder;
    }
    if (modelsExist(folder)) {
        logger().info("FSMN-VAD models already present at: " + folder.string());
        return folder;
    }
    logger().info("Downloading FSMN-VAD models from HuggingFace...");
    ModelHub::download(Repo::fsmnVad, root, std::nullopt, {}, DownloadConfig::defaults(), std::move(progressHandler));
    return folder;
}

FsmnVadModels FsmnVadModels::load(const fs::path& folder) {
    FsmnVadModels models;
    models.preprocessor = loadModel(ModelNames::FsmnVad::preprocessor, folder, ComputeUnits::cpuOnly);
    models.scorer = loadModel(ModelNames::FsmnVad::scorer, folder, ComputeUnits::cpuAndNeuralEngine);
    logger().info("Loaded FSMN-VAD models");
    return models;
}

FsmnVadModels FsmnVadModels::downloadAndLoad(DownloadProgressHandler progressHandler) {
    return load(download(false, std::move(progressHandler)));
}

}  // namespace ostrel
