#include "speech/ASR/Canary/CanaryModels.hpp"

#include "speech/ASR/Parakeet/Streaming/Tokenizer.hpp"
#include "speech/ASR/Shared/ModelFolderLoader.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel {

namespace fs = std::filesystem;

const AppLogger& CanaryModels::logger() {
    static const AppLogger l("CanaryModels");
    return l;
}

fs::path CanaryModels::modelsRootDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(); }

fs::path CanaryModels::modelFolder() { return modelsRootDirectory() / repo::folderName(Repo::canary1bV2); }

bool CanaryModels::modelsExist(const fs::path& folder, CanaryPrecision precision) {
    for (const auto& entry : ModelNames::Canary::requiredModels(precision))
        if (!ModelFolderLoader::present(folder / entry)) return false;
    return true;
}

fs::path CanaryModels::download(CanaryPrecision precision, bool force, DownloadProgressHandler progressHandler) {
    const fs::path root = modelsRootDirectory();
    const fs::path folder = modelFolder();
    if (force) {
        // A fresh copy is fetched beside the cached one and swapped in once complete.
        ModelHub::replaceFromHub(Repo::canary1bV2, root, toString(precision), {}, DownloadConfig::defaults(),
                                 std::move(progressHandler));
        return folder;
    }
    if (modelsExist(folder, precision)) {
        logger().info("Canary models already present at: " + folder.string());
        return folder;
    }
    logger().info("Downloading Canary models (" + toString(precision) + ") from HuggingFace...");
    ModelHub::download(Repo::canary1bV2, root, toString(precision), {}, DownloadConfig::defaults(),
                       std::move(progressHandler));
    logger().info("Successfully downloaded Canary models");
    return folder;
}

LoadedModel CanaryModels::loadModel(const std::string& name, const fs::path& folder,
                                    const ModelConfiguration& configuration) {
    return ModelFolderLoader::load(name, folder, configuration, "Canary model not found: ");
}

CanaryModels CanaryModels::load(const fs::path& folder, CanaryPrecision precision) {
    const auto preprocessorConfig = MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuOnly);
    const auto encoderDecoderConfig = MLModelConfigurationUtils::defaultConfiguration(
        precision == CanaryPrecision::int8 ? ComputeUnits::cpuOnly : ComputeUnits::cpuAndNeuralEngine);
    const auto projectionConfig = MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine);
    CanaryModels models;
    models.preprocessor = loadModel(ModelNames::Canary::preprocessor, folder, preprocessorConfig);
    models.encoder = loadModel(canaryPrecision::encoderName(precision), folder, encoderDecoderConfig);
    models.decoder = loadModel(canaryPrecision::decoderName(precision), folder, encoderDecoderConfig);
    models.projection = loadModel(ModelNames::Canary::projection, folder, projectionConfig);
    models.tokenizer = std::make_shared<const Tokenizer>(folder / ModelNames::Canary::vocabularyFile);
    logger().info("Loaded Canary (encoder/decoder: " + toString(precision) + ")");
    return models;
}

CanaryModels CanaryModels::downloadAndLoad(CanaryPrecision precision, DownloadProgressHandler progressHandler) {
    return load(download(precision, false, std::move(progressHandler)), precision);
}

}  // namespace ostrel
