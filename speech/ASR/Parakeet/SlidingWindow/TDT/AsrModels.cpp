#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "platform/Environment.hpp"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ml/ComputeTeam.hpp"
#include "platform/ml/Model.hpp"
#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ModelRegistry.hpp"
#include "speech/Shared/Download/ModelHub.hpp"

namespace ostrel {

namespace fs = std::filesystem;

int asrModelVersion::blankId(AsrModelVersion v) {
    switch (v) {
        case AsrModelVersion::v2: return 1024;
        case AsrModelVersion::v3: return 8192;
        case AsrModelVersion::tdtCtc110m: return 1024;
        case AsrModelVersion::tdtJa: return 3072;
    }
    return 1024;
}
int asrModelVersion::decoderLayers(AsrModelVersion v) { return v == AsrModelVersion::tdtCtc110m ? 1 : 2; }
int asrModelVersion::encoderHiddenSize(AsrModelVersion v) { return v == AsrModelVersion::tdtCtc110m ? 512 : 1024; }
bool asrModelVersion::hasFusedEncoder(AsrModelVersion v) { return v == AsrModelVersion::tdtCtc110m; }
Repo asrModelVersion::repo(AsrModelVersion v) {
    switch (v) {
        case AsrModelVersion::v2: return Repo::parakeetV2;
        case AsrModelVersion::v3: return Repo::parakeetV3;
        case AsrModelVersion::tdtCtc110m: return Repo::parakeetTdtCtc110m;
        case AsrModelVersion::tdtJa: return Repo::parakeetJa;
    }
    return Repo::parakeetV2;
}
std::string asrModelVersion::name(AsrModelVersion v) {
    switch (v) {
        case AsrModelVersion::v2: return "v2";
        case AsrModelVersion::v3: return "v3";
        case AsrModelVersion::tdtCtc110m: return "tdtCtc110m";
        case AsrModelVersion::tdtJa: return "tdtJa";
    }
    return "v2";
}
std::optional<AsrModelVersion> asrModelVersion::fromName(const std::string& n) {
    for (auto v : {AsrModelVersion::v2, AsrModelVersion::v3, AsrModelVersion::tdtCtc110m, AsrModelVersion::tdtJa})
        if (name(v) == n) return v;
    return std::nullopt;
}
std::string asrModelVersion::preprocessorFile(AsrModelVersion) { return ModelNames::ASR::preprocessorFile; }
std::optional<std::string> asrModelVersion::encoderFile(AsrModelVersion v, ParakeetEncoderPrecision precision) {
    switch (v) {
        case AsrModelVersion::v3: return ostrel::encoderFileName(precision);
        case AsrModelVersion::tdtCtc110m: return std::nullopt;
        default: return ModelNames::ASR::encoderFile;
    }
}
std::string asrModelVersion::decoderFile(AsrModelVersion v) {
    return v == AsrModelVersion::tdtJa ? ModelNames::TDTJa::decoderFile : ModelNames::ASR::decoderFile;
}
std::string asrModelVersion::jointFile(AsrModelVersion v) {
    switch (v) {
        case AsrModelVersion::v3: return ModelNames::ASR::jointV3File;
        case AsrModelVersion::tdtJa: return ModelNames::TDTJa::jointFile;
        default: return ModelNames::ASR::jointFile;
    }
}
std::string asrModelVersion::vocabularyFile(AsrModelVersion v) {
    return v == AsrModelVersion::tdtJa ? ModelNames::TDTJa::vocabularyFile : ModelNames::ASR::vocabularyFile;
}
NameSet asrModelVersion::requiredModels(AsrModelVersion v, ParakeetEncoderPrecision precision) {
    switch (v) {
        case AsrModelVersion::v2: return ModelNames::ASR::requiredModels();
        case AsrModelVersion::v3: return ModelNames::ASR::requiredModelsV3(precision);
        case AsrModelVersion::tdtCtc110m: return ModelNames::ASR::requiredModelsFused();
        case AsrModelVersion::tdtJa: return ModelNames::TDTJa::requiredModels();
    }
    return {};
}

AsrModelsError AsrModelsError::modelNotFound(const std::string& name, const fs::path& location) {
    return {AsrModelsErrorCase::modelNotFound, "ASR model '" + name + "' not found at: " + location.string()};
}
AsrModelsError AsrModelsError::downloadFailed(const std::string& message) {
    return {AsrModelsErrorCase::downloadFailed, "Failed to download ASR models: " + message};
}
AsrModelsError AsrModelsError::loadingFailed(const std::string& message) {
    return {AsrModelsErrorCase::loadingFailed, "Failed to load ASR models: " + message};
}
AsrModelsError AsrModelsError::modelCompilationFailed(const std::string& message) {
    return {AsrModelsErrorCase::modelCompilationFailed,
            "Failed to compile ASR models: " + message + ". Try deleting the models and re-downloading."};
}

const AppLogger& AsrModels::logger() {
    static const AppLogger l("AsrModels");
    return l;
}

const NameSet& AsrModels::requiredModelNames() { return ModelNames::ASR::requiredModels(); }

fs::path AsrModels::defaultCacheDirectory(AsrModelVersion version) {
    return MLModelConfigurationUtils::defaultModelsDirectory(asrModelVersion::repo(version));
}

namespace {

// Cores this process may run on (its affinity mask), not the machine's total.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int AsrModels::threadsPerModel(int cores, int workers) { return std::max(1, cores / std::max(1, workers)); }

// The long-audio path runs ASRConfig's default pool of recognisers over one loaded set; measured on
// 2 to 8 cores, an even split of the cores between them beats both one thread per model and
// every model asking for all cores (whose pools fight when the machine is busy).
ModelConfiguration AsrModels::defaultConfiguration() {
    ModelConfiguration c;
    c.computeUnits = ComputeUnits::cpuAndNeuralEngine;
    c.allowLowPrecisionAccumulationOnGPU = true;
    c.threadCount = threadsPerModel(usableCores(), ASRConfig{}.parallelChunkConcurrency);
    return c;
}

ModelConfiguration AsrModels::optimizedConfiguration(bool enableFP16) {
    ModelConfiguration c;
    c.threadCount = defaultConfiguration().threadCount;
    c.computeUnits = platform::Environment::process().value("CI").has_value() ? ComputeUnits::cpuOnly : ComputeUnits::cpuAndNeuralEngine;
    c.allowLowPrecisionAccumulationOnGPU = enableFP16;
    return c;
}

int AsrModels::stepModelThreads(int threadCount, int cores) {
    const int wanted = threadCount > 0 ? threadCount : cores;
    return std::clamp(wanted, 1, maxStepModelThreads);
}

ModelConfiguration AsrModels::stepConfiguration(ModelConfiguration configuration) {
    configuration.threadCount = stepModelThreads(configuration.threadCount, usableCores());
    configuration.spinWhilePredicting = false;
    configuration.singleRowProducts = true;
    // The prediction network and the joint take turns: one team of threads serves both.
    configuration.rowKernelTeam = std::make_shared<platform::ml::ComputeTeam>(configuration.threadCount);
    return configuration;
}

ModelConfiguration AsrModels::frontEndConfiguration(ModelConfiguration configuration) {
    configuration.spinWhilePredicting = true;
    return configuration;
}

namespace {

fs::path repositoryFolder(const fs::path& directory, AsrModelVersion version) {
    return directory.parent_path() / repo::folderName(asrModelVersion::repo(version));
}

bool entryExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string unitsName(ComputeUnits u) { return platform::ml::toString(u); }

}  // namespace

bool AsrModels::modelsExist(const fs::path& directory) {
    const std::string path = lower(directory.string());
    AsrModelVersion inferred = AsrModelVersion::v3;
    for (auto v : {AsrModelVersion::tdtCtc110m, AsrModelVersion::v2, AsrModelVersion::v3, AsrModelVersion::tdtJa}) {
        if (path.find(lower(repo::folderName(asrModelVersion::repo(v)))) != std::string::npos) {
            inferred = v;
            break;
        }
    }
    return modelsExist(directory, inferred, ParakeetEncoderPrecision::int8);
}

bool AsrModels::modelsExist(const fs::path& directory, AsrModelVersion version, ParakeetEncoderPrecision precision) {
    const fs::path folder = repositoryFolder(directory, version);
    bool all = true;
    for (const auto& name : asrModelVersion::requiredModels(version, precision)) {
        if (!entryExists(folder / name)) {
            all = false;
            break;
        }
    }
    const bool vocabulary = entryExists(folder / asrModelVersion::vocabularyFile(version));
    return all && vocabulary;
}

bool AsrModels::isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision) {
    const fs::path directory = defaultCacheDirectory(version);
    if (!modelsExist(directory, version, precision)) {
        logger().info("Model validation failed: model files not found");
        return false;
    }
    const fs::path folder = repositoryFolder(directory, version);
    std::vector<std::pair<std::string, std::string>> pairs{{"Preprocessor", asrModelVersion::preprocessorFile(version)}};
    if (auto enc = asrModelVersion::encoderFile(version, precision)) pairs.emplace_back("Encoder", *enc);
    pairs.emplace_back("Decoder", asrModelVersion::decoderFile(version));
    pairs.emplace_back("Joint", asrModelVersion::jointFile(version));
    for (const auto& [shortName, file] : pairs) {
        try {
            ModelConfiguration c;
            c.computeUnits = ComputeUnits::cpuOnly;
            (void)platform::ml::Model::load(folder / file, c);
        } catch (const std::exception& e) {
            logger().error("Model validation failed: " + shortName + " - " + e.what());
            return false;
        }
    }
    return true;
}

RepositoryModelLoader AsrModels::hubLoader() {
    return [](Repo repo, const std::vector<std::string>& names, const fs::path& root, ComputeUnits units,
              const std::optional<std::string>& variant, const DownloadConfig& config, DownloadProgressHandler handler) {
        return ModelHub::loadModels(repo, names, root, units, variant, config, std::move(handler));
    };
}

HubFileFetcher AsrModels::hubFetcher() {
    return [](const std::string& url, const std::string& description) {
        return ModelHub::fetchFile(url, description, 4, 1.0);
    };
}

fs::path AsrModels::download(const std::optional<fs::path>& to, bool force, AsrModelVersion version,
                             ParakeetEncoderPrecision precision, DownloadProgressHandler handler,
                             const RepositoryModelLoader& loaderArg, const HubFileFetcher& fetcher) {
    const RepositoryModelLoader loader = loaderArg ? loaderArg : hubLoader();
    const fs::path directory = to ? *to : defaultCacheDirectory(version);
    logger().info("Downloading ASR models to: " + directory.string());
    const fs::path root = directory.parent_path();
    const std::optional<std::string> variant =
        version == AsrModelVersion::v3 ? std::optional<std::string>(toString(precision)) : std::nullopt;
    if (force) {
        if (entryExists(directory)) fs::remove_all(directory);
    } else if (modelsExist(directory, version, precision)) {
        logger().info("ASR models already present at: " + directory.string());
        return directory;
    }
    const ComputeUnits ane = defaultConfiguration().computeUnits;
    std::vector<std::pair<std::string, ComputeUnits>> specs;
    if (version == AsrModelVersion::tdtCtc110m) {
        specs = {{asrModelVersion::preprocessorFile(version), ane},
                 {asrModelVersion::decoderFile(version), ane},
                 {asrModelVersion::jointFile(version), ane}};
    } else {
        specs = {{asrModelVersion::preprocessorFile(version), ComputeUnits::cpuOnly},
                 {*asrModelVersion::encoderFile(version, precision), ane},
                 {asrModelVersion::decoderFile(version), ane},
                 {asrModelVersion::jointFile(version), ane}};
    }
    for (const auto& [file, units] : specs)
        (void)loader(asrModelVersion::repo(version), {file}, root, units, variant, DownloadConfig{}, handler);
    ensureVocabularyDownloaded(version, precision, directory, fetcher);
    logger().info("Successfully downloaded ASR models");
    return directory;
}

namespace {

AsrModels loadSet(const fs::path& vocabularyFolder, const fs::path& root, const std::optional<ModelConfiguration>& given,
                  AsrModelVersion version, ParakeetEncoderPrecision precision,
                  std::optional<ComputeUnits> encoderComputeUnits, const DownloadProgressHandler& handler,
                  const RepositoryModelLoader& loader, bool loadCtcHead) {
    const auto& log = AsrModels::logger();
    const ModelConfiguration configuration = given ? *given : AsrModels::defaultConfiguration();
    const ComputeUnits units = configuration.computeUnits;
    DownloadConfig loadConfig;
    loadConfig.modelThreads = configuration.threadCount;
    loadConfig.modelThreadsSpin = AsrModels::frontEndConfiguration(configuration).spinWhilePredicting;
    DownloadConfig stepLoadConfig = loadConfig;
    const ModelConfiguration step = AsrModels::stepConfiguration(configuration);
    stepLoadConfig.modelThreads = step.threadCount;
    stepLoadConfig.modelThreadsSpin = step.spinWhilePredicting;
    stepLoadConfig.modelSingleRows = step.singleRowProducts;
    stepLoadConfig.modelRowTeam = step.rowKernelTeam;
    const Repo repo = asrModelVersion::repo(version);
    const std::optional<std::string> variant =
        version == AsrModelVersion::v3 ? std::optional<std::string>(toString(precision)) : std::nullopt;

    std::vector<std::pair<std::string, ComputeUnits>> frontEnd;
    if (version == AsrModelVersion::tdtCtc110m) {
        frontEnd = {{asrModelVersion::preprocessorFile(version), units}};
    } else {
        frontEnd = {{asrModelVersion::preprocessorFile(version), ComputeUnits::cpuOnly},
                    {*asrModelVersion::encoderFile(version, precision), encoderComputeUnits.value_or(units)}};
    }
    std::map<std::string, LoadedModel> recorded;
    for (const auto& [file, fileUnits] : frontEnd) {
        auto loaded = loader(repo, {file}, root, fileUnits, variant, loadConfig, handler);
        const auto it = loaded.find(file);
        if (it != loaded.end() && it->second) {
            recorded[file] = it->second;
            log.info("Loaded " + file + " with compute units: " + unitsName(fileUnits));
        }
    }
    AsrModels set;
    set.version = version;
    set.configuration = configuration;
    const auto pre = recorded.find(asrModelVersion::preprocessorFile(version));
    if (pre == recorded.end()) throw AsrModelsError::loadingFailed("Failed to load preprocessor model");
    set.preprocessor = pre->second;
    if (version != AsrModelVersion::tdtCtc110m) {
        const auto enc = recorded.find(*asrModelVersion::encoderFile(version, precision));
        if (enc == recorded.end())
            throw AsrModelsError::loadingFailed("Failed to load encoder model (required for split frontend)");
        set.encoder = enc->second;
    }
    const std::string decoderFile = asrModelVersion::decoderFile(version);
    {
        auto loaded = loader(repo, {decoderFile}, root, units, variant, stepLoadConfig, handler);
        const auto it = loaded.find(decoderFile);
        if (it == loaded.end() || !it->second) throw AsrModelsError::loadingFailed("Failed to load decoder model");
        set.decoder = it->second;
    }
    const std::string jointFile = asrModelVersion::jointFile(version);
    {
        auto loaded = loader(repo, {jointFile}, root, units, variant, stepLoadConfig, handler);
        const auto it = loaded.find(jointFile);
        if (it == loaded.end() || !it->second)
            throw AsrModelsError::loadingFailed(
                "Failed to load joint model " + jointFile +
                (version == AsrModelVersion::v3 ? " (required for v3; delete the models directory to force a fresh download)"
                                                : ""));
        set.joint = it->second;
        log.info("Loaded " + jointFile);
    }
    if (version == AsrModelVersion::tdtCtc110m && loadCtcHead) {
        const fs::path local = root / repo::folderName(Repo::parakeetTdtCtc110m) / ModelNames::ASR::ctcHeadFile;
        if (entryExists(local)) {
            try {
                ModelConfiguration c;
                c.computeUnits = units;
                c.threadCount = configuration.threadCount;
                set.ctcHead = platform::ml::Model::load(local, c);
                log.info("[Beta] Loaded CTC head model from local directory");
            } catch (const std::exception&) {
                log.warning("CTC head model found but failed to load: " + local.string());
            }
        }
        if (!set.ctcHead) {
            try {
                auto loaded = loader(Repo::parakeetCtc110m, {ModelNames::ASR::ctcHeadFile}, root, units, std::nullopt,
                                     loadConfig, handler);
                const auto it = loaded.find(ModelNames::ASR::ctcHeadFile);
                if (it != loaded.end() && it->second) {
                    set.ctcHead = it->second;
                    log.info("[Beta] Loaded CTC head model from HF repo");
                }
            } catch (const std::exception& e) {
                log.warning(std::string("CTC head model not available: ") + e.what());
            }
        }
    }
    set.vocabulary = AsrModels::readVocabularyFile(vocabularyFolder / asrModelVersion::vocabularyFile(version),
                                                   asrModelVersion::vocabularyFile(version));
    log.info("Successfully loaded all ASR models with optimized compute units");
    return set;
}

}  // namespace

AsrModels AsrModels::load(const fs::path& from, const std::optional<ModelConfiguration>& configuration,
                          AsrModelVersion version, ParakeetEncoderPrecision precision,
                          std::optional<ComputeUnits> encoderComputeUnits, DownloadProgressHandler handler,
                          const RepositoryModelLoader& loader) {
    logger().info("Loading ASR models from: " + from.string());
    return loadSet(repositoryFolder(from, version), from.parent_path(), configuration, version, precision,
                   encoderComputeUnits, handler, loader ? loader : hubLoader(), true);
}

AsrModels AsrModels::downloadAndLoad(const std::optional<fs::path>& to, const std::optional<ModelConfiguration>& configuration,
                                     AsrModelVersion version, ParakeetEncoderPrecision precision,
                                     std::optional<ComputeUnits> encoderComputeUnits, DownloadProgressHandler handler) {
    const fs::path directory = download(to, false, version, precision, handler);
    return load(directory, configuration, version, precision, encoderComputeUnits, handler);
}

AsrModels AsrModels::loadFromCache(const std::optional<ModelConfiguration>& configuration, AsrModelVersion version,
                                   std::optional<ComputeUnits> encoderComputeUnits, DownloadProgressHandler handler) {
    return load(defaultCacheDirectory(version), configuration, version, ParakeetEncoderPrecision::int8,
                encoderComputeUnits, std::move(handler));
}

AsrModels AsrModels::loadWithAutoRecovery(const std::optional<fs::path>& from,
                                          const std::optional<ModelConfiguration>& configuration,
                                          std::optional<ComputeUnits> encoderComputeUnits,
                                          DownloadProgressHandler handler) {
    const fs::path directory = from ? *from : MLModelConfigurationUtils::defaultModelsDirectory(Repo::parakeetV3);
    return load(directory, configuration, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, encoderComputeUnits,
                std::move(handler));
}

AsrModels AsrModels::loadFromFolder(const fs::path& folder, AsrModelVersion version, ParakeetEncoderPrecision precision,
                                    const std::optional<ModelConfiguration>& configuration) {
    logger().info("Loading ASR models from: " + folder.string());
    const RepositoryModelLoader local = [folder](Repo, const std::vector<std::string>& names, const fs::path&,
                                                 ComputeUnits units, const std::optional<std::string>&,
                                                 const DownloadConfig& config, DownloadProgressHandler) {
        std::map<std::string, LoadedModel> out;
        ModelConfiguration c;
        c.computeUnits = units;
        c.threadCount = config.modelThreads;
        c.spinWhilePredicting = config.modelThreadsSpin;
        c.singleRowProducts = config.modelSingleRows;
        c.rowKernelTeam = config.modelRowTeam;
        for (const auto& name : names) {
            if (!entryExists(folder / name)) throw AsrModelsError::modelNotFound(name, folder / name);
            out[name] = platform::ml::Model::load(folder / name, c);
        }
        return out;
    };
    return loadSet(folder, folder.parent_path(), configuration, version, precision, std::nullopt, {}, local, false);
}

std::optional<AsrModelVersion> AsrModels::detectVersion(const fs::path& folder) {
    auto has = [&](const std::string& name) { return entryExists(folder / name); };
    if (has(ModelNames::TDTJa::decoderFile) && has(ModelNames::TDTJa::jointFile)) return AsrModelVersion::tdtJa;
    if (has(ModelNames::ASR::jointV3File)) return AsrModelVersion::v3;
    if (!has(ModelNames::ASR::preprocessorFile) || !has(ModelNames::ASR::decoderFile) || !has(ModelNames::ASR::jointFile))
        return std::nullopt;
    return has(ModelNames::ASR::encoderFile) ? AsrModelVersion::v2 : AsrModelVersion::tdtCtc110m;
}

void AsrModels::ensureVocabularyDownloaded(AsrModelVersion version, ParakeetEncoderPrecision, const fs::path& targetDir,
                                           const HubFileFetcher& fetcherArg) {
    const std::string fileName = asrModelVersion::vocabularyFile(version);
    const fs::path path = repositoryFolder(targetDir, version) / fileName;
    if (entryExists(path)) return;
    logger().info("Vocabulary " + fileName + " missing after model download; fetching directly");
    const std::string url = ModelRegistry::resolveModel(repo::remotePath(asrModelVersion::repo(version)), fileName);
    const HubFileFetcher fetcher = fetcherArg ? fetcherArg : hubFetcher();
    const std::string bytes = fetcher(url, fileName);
    fs::create_directories(path.parent_path());
    // Written whole or not at all.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw std::runtime_error("Could not write " + path.string());
        }
    }
    fs::rename(temporary, path);
    logger().info("Downloaded vocabulary " + fileName + " (" + std::to_string(bytes.size() / 1024) + " KB)");
}

Vocabulary AsrModels::loadVocabulary(const fs::path& from, AsrModelVersion version) {
    const std::string fileName = asrModelVersion::vocabularyFile(version);
    return readVocabularyFile(repositoryFolder(from, version) / fileName, fileName);
}

}  // namespace ostrel
