#include "speech/ASR/Paraformer/ParaformerModels.hpp"

#include "speech/ASR/Shared/ModelFolderLoader.hpp"
#include "speech/ASR/Shared/VocabularyFile.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel {

namespace fs = std::filesystem;
namespace names = ModelNames::ParaformerZh;

namespace {
std::string encoderName(ParaformerPrecision p) { return p == ParaformerPrecision::int8 ? names::encoderInt8 : names::encoder; }
std::string decoderName(ParaformerPrecision p) { return p == ParaformerPrecision::int8 ? names::decoderInt8 : names::decoder; }
LoadedModel loadModel(const std::string& name, const fs::path& folder, ComputeUnits units) {
    return ModelFolderLoader::load(name, folder, MLModelConfigurationUtils::defaultConfiguration(units),
                                   "Paraformer model not found: ");
}
}  // namespace

const AppLogger& ParaformerModels::logger() {
    static const AppLogger l("ParaformerModels");
    return l;
}

fs::path ParaformerModels::repositoryFolder() {
    return MLModelConfigurationUtils::defaultModelsDirectory() / repo::folderName(Repo::paraformerLargeZh);
}

std::set<std::string> ParaformerModels::requiredFiles(ParaformerPrecision precision) {
    return {names::preprocessorFile, encoderName(precision) + ".mlmodelc", names::cifAlphasFile,
            decoderName(precision) + ".mlmodelc", "vocab.json"};
}

bool ParaformerModels::modelsExist(const fs::path& folder, ParaformerPrecision precision) {
    return ModelCache::incompleteFiles(folder, requiredFiles(precision)).empty();
}

fs::path ParaformerModels::download(ParaformerPrecision precision, bool force, DownloadProgressHandler progressHandler) {
    const fs::path folder = repositoryFolder();
    return ModelFolderLoader::download(
        Repo::paraformerLargeZh, MLModelConfigurationUtils::defaultModelsDirectory(), folder, std::nullopt, force,
        [&] { return modelsExist(folder, precision); }, "Paraformer", logger(), std::move(progressHandler));
}

ParaformerModels ParaformerModels::load(const fs::path& folder, ParaformerPrecision precision) {
    ParaformerModels models;
    models.preprocessor = loadModel(names::preprocessor, folder, ComputeUnits::cpuOnly);
    models.encoder = loadModel(encoderName(precision), folder, ComputeUnits::cpuAndNeuralEngine);
    models.cifAlphas = loadModel(names::cifAlphas, folder, ComputeUnits::cpuAndNeuralEngine);
    models.decoder = loadModel(decoderName(precision), folder, ComputeUnits::cpuAndNeuralEngine);
    models.vocabulary = VocabularyFile::readArrayOrObject(folder);
    logger().info("Loaded Paraformer (encoder/decoder: " + toString(precision) +
                  ", vocab: " + std::to_string(models.vocabulary.size()) + ")");
    return models;
}

ParaformerModels ParaformerModels::downloadAndLoad(ParaformerPrecision precision, DownloadProgressHandler progressHandler) {
    const fs::path root = MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path folder = repositoryFolder();
    return ModelHub::loadWithRecovery<ParaformerModels>(
        Repo::paraformerLargeZh, root, requiredFiles(precision), std::nullopt, DownloadConfig::defaults(),
        std::move(progressHandler), [&] { return load(folder, precision); });
}

}  // namespace ostrel
