#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcModels.hpp"
#include "speech/Shared/StringUtils.hpp"

#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/Uuid.hpp"
#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel {

namespace fs = std::filesystem;

const std::vector<CtcModelVariant>& ctcModelVariant::allCases() {
    static const std::vector<CtcModelVariant> all{CtcModelVariant::ctc110m, CtcModelVariant::ctc06b};
    return all;
}
std::string ctcModelVariant::rawValue(CtcModelVariant v) { return v == CtcModelVariant::ctc06b ? "ctc06b" : "ctc110m"; }
std::optional<CtcModelVariant> ctcModelVariant::fromRawValue(const std::string& raw) {
    for (auto v : allCases())
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}
std::string ctcModelVariant::displayName(CtcModelVariant v) {
    return v == CtcModelVariant::ctc06b ? "Parakeet CTC 0.6B (pure)" : "Parakeet CTC 110M (hybrid)";
}
Repo ctcModelVariant::repo(CtcModelVariant v) {
    return v == CtcModelVariant::ctc06b ? Repo::parakeetCtc06b : Repo::parakeetCtc110m;
}

const AppLogger& CtcModels::logger() {
    static const AppLogger l("CtcModels");
    return l;
}

fs::path CtcModels::defaultCacheDirectory(CtcModelVariant variant) {
    return MLModelConfigurationUtils::defaultModelsDirectory(ctcModelVariant::repo(variant));
}

ModelConfiguration CtcModels::defaultConfiguration() {
    return MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine);
}

namespace {

bool entryExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

const std::string& melName() { return ModelNames::CTC::melSpectrogramPath; }
const std::string& encoderName() { return ModelNames::CTC::audioEncoderPath; }

// The model hub's loader of named bundles, with its recovery (purge and one re-download).
std::map<std::string, LoadedModel> recoveringLoad(CtcModelVariant variant, const std::vector<std::string>& names,
                                                  const fs::path& modelsRoot, ComputeUnits units) {
    return ModelHub::loadModels(ctcModelVariant::repo(variant), names, modelsRoot, units, std::nullopt,
                                DownloadConfig{}, {});
}

// Fetches both bundles (mel first, one hub call each) into a repository folder under `root`.
void fetchBoth(CtcModelVariant variant, const fs::path& root) {
    (void)recoveringLoad(variant, {melName()}, root, ComputeUnits::cpuAndNeuralEngine);
    (void)recoveringLoad(variant, {encoderName()}, root, ComputeUnits::cpuAndNeuralEngine);
}

// A forced re-download: the new copy is fetched beside the old one and swapped in only
// when it is complete, so a failed fetch leaves the cached models as they were.
void refetchBeside(CtcModelVariant variant, const fs::path& folder) {
    const fs::path root = folder.parent_path();
    const std::string folderName = repo::folderName(ctcModelVariant::repo(variant));
    const fs::path repoFolder = root / folderName;
    const std::string tag = platform::Uuid::random().string();
    const fs::path stagingRoot = root / (".ctc-refetch-" + tag);
    std::error_code ec;
    try {
        fetchBoth(variant, stagingRoot);
    } catch (...) {
        fs::remove_all(stagingRoot, ec);
        throw;
    }
    const fs::path retired = root / (".ctc-retired-" + tag);
    const bool hadOld = entryExists(repoFolder);
    if (hadOld) fs::rename(repoFolder, retired);
    try {
        fs::create_directories(repoFolder.parent_path());
        fs::rename(stagingRoot / folderName, repoFolder);
    } catch (...) {
        if (hadOld) fs::rename(retired, repoFolder, ec);
        fs::remove_all(stagingRoot, ec);
        throw;
    }
    fs::remove_all(retired, ec);
    fs::remove_all(stagingRoot, ec);
    // The caller's folder, when it is not the repository folder itself, is replaced as well.
    if (fs::weakly_canonical(folder, ec) != fs::weakly_canonical(repoFolder, ec) && entryExists(folder))
        fs::remove_all(folder, ec);
}

}  // namespace

bool CtcModels::modelsExist(const fs::path& folder) {
    for (const auto& name : ModelNames::CTC::requiredModels())
        if (!entryExists(folder / name)) return false;
    return entryExists(folder / ModelNames::CTC::vocabularyPath);
}

fs::path CtcModels::download(const std::optional<fs::path>& to, CtcModelVariant variant, bool force) {
    const fs::path folder = to ? *to : defaultCacheDirectory(variant);
    const std::string name = ctcModelVariant::displayName(variant);
    logger().info("Preparing CTC models (" + name + ") at: " + folder.string());
    if (force && ModelHub::offlineMode()) {
        logger().warning("Offline mode: forced re-download skipped; keeping the CTC models at: " + folder.string());
        force = false;
    }
    if (force) {
        refetchBeside(variant, folder);
    } else {
        if (modelsExist(folder)) {
            logger().info("CTC models already present at: " + folder.string());
            return folder;
        }
        fetchBoth(variant, folder.parent_path());
        // The bundles may have been present without the vocabulary: fetch the missing files.
        if (!modelsExist(folder) && !ModelHub::offlineMode())
            ModelHub::download(ctcModelVariant::repo(variant), folder.parent_path());
    }
    logger().info("Successfully downloaded CTC models (" + name + ")");
    return folder;
}

CtcModels CtcModels::load(const fs::path& from, CtcModelVariant variant) {
    const std::string name = ctcModelVariant::displayName(variant);
    logger().info("Loading CTC models (" + name + ") from: " + from.string());
    const ModelConfiguration configuration = defaultConfiguration();
    auto loaded = recoveringLoad(variant, {melName(), encoderName()}, from.parent_path(), configuration.computeUnits);
    const auto mel = loaded.find(melName());
    const auto encoder = loaded.find(encoderName());
    if (mel == loaded.end() || !mel->second || encoder == loaded.end() || !encoder->second)
        throw AsrModelsError::loadingFailed("Failed to load CTC MelSpectrogram or AudioEncoder models");
    CtcModels models;
    models.melSpectrogram = mel->second;
    models.encoder = encoder->second;
    models.configuration = configuration;
    models.vocabulary = loadVocabulary(from);
    models.variant = variant;
    logger().info("Successfully loaded CTC models (" + name + ") and vocabulary");
    return models;
}

CtcModels CtcModels::downloadAndLoad(const std::optional<fs::path>& to, CtcModelVariant variant) {
    return load(download(to, variant, false), variant);
}

CtcModels CtcModels::loadDirect(const fs::path& from, CtcModelVariant variant) {
    logger().info("Loading CTC models directly from: " + from.string());
    const ModelConfiguration configuration = defaultConfiguration();
    auto loadOne = [&](const std::string& file, const std::string& shortName) {
        const fs::path path = from / file;
        if (!entryExists(path)) throw AsrModelsError::modelNotFound(shortName, path);
        LoadedModel model;
        try {
            model = platform::ml::Model::load(path, configuration);
        } catch (const std::exception&) {
            // The runtime reads model folders as they are; a second load is the whole fallback.
            logger().info("Direct load failed, attempting compilation...");
            return platform::ml::Model::load(path, configuration);
        }
        logger().info("Loaded " + shortName + " directly from: " + path.string());
        return model;
    };
    CtcModels models;
    models.melSpectrogram = loadOne(melName(), ModelNames::CTC::melSpectrogram);
    models.encoder = loadOne(encoderName(), ModelNames::CTC::audioEncoder);
    models.configuration = configuration;
    logger().info("CTC models loaded with computeUnits: " + platform::ml::toString(configuration.computeUnits));
    models.vocabulary = loadVocabulary(from);
    models.variant = variant;
    logger().info("Successfully loaded CTC models directly (" + std::to_string(models.vocabulary.size()) +
                  " vocab tokens)");
    return models;
}

std::map<std::int64_t, std::string> CtcModels::loadVocabulary(const fs::path& folder) {
    const fs::path path = folder / ModelNames::CTC::vocabularyPath;
    if (!entryExists(path)) throw AsrModelsError::modelNotFound(ModelNames::CTC::vocabularyPath, path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AsrModelsError::loadingFailed("Cannot read " + path.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const nlohmann::json json = nlohmann::json::parse(buffer.str());
    // A file of another shape would load as an empty vocabulary and put the blank at id 0.
    bool ok = json.is_object();
    if (ok)
        for (const auto& [key, value] : json.items()) ok = ok && value.is_string();
    if (!ok)
        throw AsrModelsError::loadingFailed("CTC vocabulary " + path.string() +
                                            " is not an object of token ids to token texts");
    std::map<std::int64_t, std::string> vocabulary;
    for (const auto& [key, value] : json.items())
        if (const auto id = StringUtils::parseInteger(key)) vocabulary[*id] = value.get<std::string>();
    logger().info("Loaded CTC vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + path.string());
    return vocabulary;
}

}  // namespace ostrel
