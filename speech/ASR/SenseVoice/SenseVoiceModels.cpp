#include "speech/ASR/SenseVoice/SenseVoiceModels.hpp"

#include "speech/ASR/Shared/ModelFolderLoader.hpp"
#include "speech/ASR/Shared/VocabularyFile.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel {

namespace fs = std::filesystem;
namespace names = ModelNames::SenseVoice;

const AppLogger& SenseVoiceModels::logger() {
    static const AppLogger l("SenseVoiceModels");
    return l;
}

std::string SenseVoiceModels::encoderName(SenseVoiceEncoderPrecision p) {
    switch (p) {
        case SenseVoiceEncoderPrecision::fp16: return names::encoder;
        case SenseVoiceEncoderPrecision::int8: return names::encoderInt8;
        case SenseVoiceEncoderPrecision::fp32: return names::encoderFp32;
    }
    return names::encoder;
}

fs::path SenseVoiceModels::repositoryFolder() {
    return MLModelConfigurationUtils::defaultModelsDirectory() / repo::folderName(Repo::senseVoiceSmall);
}

std::set<std::string> SenseVoiceModels::requiredFiles(SenseVoiceEncoderPrecision precision) {
    return {names::preprocessorFile, encoderName(precision) + ".mlmodelc", "vocab.json"};
}

bool SenseVoiceModels::modelsExist(const fs::path& folder, SenseVoiceEncoderPrecision precision) {
    return ModelCache::incompleteFiles(folder, requiredFiles(precision)).empty();
}

fs::path SenseVoiceModels::download(SenseVoiceEncoderPrecision precision, bool force,
                                    DownloadProgressHandler progressHandler) {
    const fs::path folder = repositoryFolder();
    return ModelFolderLoader::download(
        Repo::senseVoiceSmall, MLModelConfigurationUtils::defaultModelsDirectory(), folder, toString(precision), force,
        [&] { return modelsExist(folder, precision); }, "SenseVoice", logger(), std::move(progressHandler));
}

SenseVoiceModels SenseVoiceModels::load(const fs::path& folder, SenseVoiceEncoderPrecision precision) {
    const auto preprocessorConfig = MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuOnly);
    const auto encoderConfig = MLModelConfigurationUtils::defaultConfiguration(
        precision == SenseVoiceEncoderPrecision::fp32 ? ComputeUnits::all : ComputeUnits::cpuAndNeuralEngine);
    SenseVoiceModels models;
    models.preprocessor = ModelFolderLoader::load(names::preprocessor, folder, preprocessorConfig, "SenseVoice model not found: ");
    models.encoder = ModelFolderLoader::load(encoderName(precision), folder, encoderConfig, "SenseVoice model not found: ");
    models.vocabulary = VocabularyFile::readArrayOrObject(folder);
    logger().info("Loaded SenseVoice (encoder: " + toString(precision) +
                  ", vocab: " + std::to_string(models.vocabulary.size()) + ")");
    return models;
}

SenseVoiceModels SenseVoiceModels::downloadAndLoad(SenseVoiceEncoderPrecision precision,
                                                   DownloadProgressHandler progressHandler) {
    const fs::path root = MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path folder = repositoryFolder();
    return ModelHub::loadWithRecovery<SenseVoiceModels>(Repo::senseVoiceSmall, root, requiredFiles(precision),
                                                        toString(precision), DownloadConfig::defaults(),
                                                        std::move(progressHandler), [&] { return load(folder, precision); });
}

}  // namespace ostrel
