#include "speech/Diarizer/Core/DiarizerModels.hpp"
#include "platform/Environment.hpp"

#include <chrono>
#include <cstdlib>

#include "platform/ml/Model.hpp"
#include "speech/Diarizer/DiarizerError.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder handed to the hub, which keeps the repository under base/"speaker-diarization".
// A folder already named after the repository is used as that folder; any other folder
// holds it, so nothing is ever written beside the folder the caller named.
fs::path baseFolder(const fs::path& folder) {
    const std::string repoFolder = repo::folderName(Repo::diarizer);
    fs::path f = folder;
    if (f.filename().empty()) f = f.parent_path();
    if (f.filename() == repoFolder) return f.parent_path();
    return f;
}

}  // namespace

const NameSet& DiarizerModels::requiredModelNames() { return ModelNames::Diarizer::requiredModels(); }

fs::path DiarizerModels::defaultModelsDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory(Repo::diarizer);
}

ModelConfiguration DiarizerModels::defaultConfiguration() {
    ModelConfiguration c;
    c.allowLowPrecisionAccumulationOnGPU = true;
    c.computeUnits = platform::Environment::process().value("CI").has_value() ? ComputeUnits::cpuAndNeuralEngine : ComputeUnits::all;
    return c;
}

DiarizerModels DiarizerModels::download(const std::optional<fs::path>& to,
                                        const std::optional<ModelConfiguration>& configuration,
                                        DownloadProgressHandler progressHandler) {
    const AppLogger logger(AppLogger::defaultSubsystem(), "DiarizerModels");
    logger.info("Checking for diarizer models...");
    const auto start = std::chrono::steady_clock::now();
    const fs::path base = baseFolder(to ? *to : defaultModelsDirectory());
    const ModelConfiguration config = configuration ? *configuration : defaultConfiguration();
    const std::vector<std::string> names = {ModelNames::Diarizer::segmentationFile,
                                            ModelNames::Diarizer::embeddingFile};
    auto loaded = ModelHub::loadModels(Repo::diarizer, names, base, config.computeUnits, std::nullopt,
                                       DownloadConfig{}, std::move(progressHandler));
    auto seg = loaded.find(ModelNames::Diarizer::segmentationFile);
    auto emb = loaded.find(ModelNames::Diarizer::embeddingFile);
    if (seg == loaded.end() || emb == loaded.end() || !seg->second || !emb->second)
        throw DiarizerError(DiarizerErrorCase::modelDownloadFailed);
    return {seg->second, emb->second, secondsSince(start)};
}

DiarizerModels DiarizerModels::load(const std::optional<fs::path>& from,
                                    const std::optional<ModelConfiguration>& configuration,
                                    DownloadProgressHandler progressHandler) {
    return download(from, configuration, std::move(progressHandler));
}

DiarizerModels DiarizerModels::downloadIfNeeded(const std::optional<fs::path>& to,
                                                const std::optional<ModelConfiguration>& configuration,
                                                DownloadProgressHandler progressHandler) {
    return download(to, configuration, std::move(progressHandler));
}

DiarizerModels DiarizerModels::load(const fs::path& segmentation, const fs::path& embedding,
                                    const std::optional<ModelConfiguration>& configuration) {
    const AppLogger logger(AppLogger::defaultSubsystem(), "DiarizerModels");
    logger.info("Loading predownloaded models");
    const ModelConfiguration config = configuration ? *configuration : defaultConfiguration();
    const auto start = std::chrono::steady_clock::now();
    auto seg = platform::ml::Model::load(segmentation, config);
    auto emb = platform::ml::Model::load(embedding, config);
    return {seg, emb, secondsSince(start)};
}

}  // namespace ostrel
