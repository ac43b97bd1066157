#include "speech/TTS/NeuTts/NeuTtsModels.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/ml/Model.hpp"
#include "speech/ModelNames.hpp"
#include "speech/ModelRegistry.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/AssetDownloader.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/HFClient.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/TTS/NeuTts/NeuTtsConstants.hpp"
#include "speech/TTS/NeuTts/NeuTtsPrompt.hpp"
#include "speech/TTS/NeuTts/Tokenizer/NeuTtsBpeTokenizer.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger log("NeuTtsModels");
    return log;
}

const std::string kRepoId = "Brenvale/neutts-2e-coreml";
const std::string kRepoFolder = "neutts-2e";

std::string speakerPath(std::string_view speaker) { return "samples/" + std::string(speaker) + ".json"; }

bool nonEmptyFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec;
}

fs::path defaultCacheRoot() {
    const fs::path models = TtsCacheDirectory::ensure() / "Models";
    std::error_code ec;
    if (!fs::exists(models, ec)) fs::create_directories(models);
    return models;
}

std::shared_ptr<platform::ml::Model> loadModel(const fs::path& folder, platform::ml::ComputeUnits units) {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = units;
    return platform::ml::Model::load(folder, configuration);
}

}  // namespace

std::vector<std::string> NeuTtsModels::requiredPaths() {
    std::vector<std::string> out = {std::string(ModelNames::NeuTts::prefillFile), std::string(ModelNames::NeuTts::decodeFile),
                                    std::string(ModelNames::NeuTts::codecFile), std::string(ModelNames::NeuTts::tokenizerFile)};
    for (const auto speaker : NeuTtsConstants::speakers) out.push_back(speakerPath(speaker));
    return out;
}

std::vector<std::string> NeuTtsModels::incompletePaths(const fs::path& repoDir) {
    std::vector<std::string> out;
    for (const auto& path : requiredPaths()) {
        const bool compiled = path.size() > 9 && path.compare(path.size() - 9, 9, ".mlmodelc") == 0;
        const bool complete = compiled ? ModelCache::incompleteFiles(repoDir, {path}).empty() : nonEmptyFile(repoDir / path);
        if (!complete) out.push_back(path);
    }
    return out;
}

void NeuTtsModels::ensureSpeakerReferences(const fs::path& repoDir) {
    fs::create_directories(repoDir / "samples");
    for (const auto speaker : NeuTtsConstants::speakers) {
        const std::string relative = speakerPath(speaker);
        const fs::path destination = repoDir / relative;
        if (nonEmptyFile(destination)) continue;
        const std::string label = "neutts " + relative;
        if (HFClient::offlineMode()) throw DownloadError::networkDisabled("fetch(" + label + ")");
        const std::string url = ModelRegistry::resolveModel(kRepoId, relative);
        const std::string body = AssetDownloader::fetchData(url, label, *HFClient::session(), logger());
        try {
            (void)NeuTtsPrompt::SpeakerReference::fromJson(body);
        } catch (const std::exception& e) {
            throw DownloadError::invalidArtifact(relative, std::string("not a speaker reference: ") + e.what());
        }
        if (!platform::writeFileAtomically(destination, body))
            throw fs::filesystem_error("could not write file", destination, std::make_error_code(std::errc::io_error));
    }
}

NeuTtsModels NeuTtsModels::load(const std::optional<fs::path>& directory, DownloadProgressHandler progressHandler) {
    const fs::path root = directory ? *directory : defaultCacheRoot();
    const fs::path repoDir = root / kRepoFolder;
    if (incompletePaths(repoDir).empty()) {
        logger().info("NeuTTS-2E assets found in cache at " + repoDir.string());
    } else {
        logger().info("Downloading NeuTTS-2E CoreML assets from HuggingFace\u2026");
        ModelHub::download(Repo::neuTts, root, std::nullopt, {}, DownloadConfig{}, std::move(progressHandler));
        ensureSpeakerReferences(repoDir);
    }
    NeuTtsModels models;
    models.prefill = loadModel(repoDir / std::string(ModelNames::NeuTts::prefillFile), platform::ml::ComputeUnits::all);
    models.decode = loadModel(repoDir / std::string(ModelNames::NeuTts::decodeFile), platform::ml::ComputeUnits::cpuAndGPU);
    models.codec =
        loadModel(repoDir / std::string(ModelNames::NeuTts::codecFile), platform::ml::ComputeUnits::cpuAndNeuralEngine);
    models.tokenizer = std::make_shared<NeuTtsBpeTokenizer>(repoDir / std::string(ModelNames::NeuTts::tokenizerFile));
    models.repoDir = repoDir;
    return models;
}

}  // namespace ostrel
