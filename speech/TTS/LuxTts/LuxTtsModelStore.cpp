#include "speech/TTS/LuxTts/LuxTtsModelStore.hpp"

#include "platform/ml/Model.hpp"
#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Download/DownloadTypes.hpp"
#include "speech/Shared/Download/ModelCache.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "speech/TTS/LuxTts/LuxTtsError.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"

#include <exception>
#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;

namespace ostrel {

namespace {

const AppLogger& downloaderLogger() {
    static const AppLogger log("LuxTtsResourceDownloader");
    return log;
}
const AppLogger& storeLogger() {
    static const AppLogger log("LuxTtsModelStore");
    return log;
}

}  // namespace

namespace LuxTtsResourceDownloader {

fs::path defaultCacheRoot() {
    const fs::path models = TtsCacheDirectory::ensure() / "Models";
    std::error_code ec;
    if (!fs::exists(models, ec)) fs::create_directories(models);
    return models;
}

fs::path ensureModels(const std::optional<fs::path>& directory, const std::string& variant,
                      DownloadProgressHandler progressHandler) {
    const fs::path root = directory ? *directory : defaultCacheRoot();
    const fs::path repo = root / "luxtts";
    const NameSet required = ModelNames::LuxTts::requiredFiles(variant);
    if (ModelCache::incompleteFiles(repo, {required.begin(), required.end()}).empty()) {
        downloaderLogger().info("LuxTTS assets found in cache at " + repo.string());
        return repo;
    }
    downloaderLogger().info("Downloading LuxTTS CoreML assets (" + variant + "/) from HuggingFace\u2026");
    try {
        ModelHub::download(Repo::luxtts, root, variant, {}, DownloadConfig{}, std::move(progressHandler));
    } catch (const std::exception& e) {
        std::throw_with_nested(LuxTtsError::downloadFailed(e.what()));
    }
    return repo;
}

}  // namespace LuxTtsResourceDownloader

LuxTtsModelStore::LuxTtsModelStore(std::optional<fs::path> directory, std::string variant,
                                   std::optional<platform::ml::ComputeUnits> computeUnitsOverride)
    : directory_(std::move(directory)), variant_(std::move(variant)), computeUnitsOverride_(computeUnitsOverride) {}

platform::ml::ComputeUnits LuxTtsModelStore::mainComputeUnits() const {
    if (computeUnitsOverride_) return *computeUnitsOverride_;
    return variant_ == "ane" ? platform::ml::ComputeUnits::cpuAndNeuralEngine : platform::ml::ComputeUnits::cpuAndGPU;
}

platform::ml::ComputeUnits LuxTtsModelStore::vocoderComputeUnits() const {
    return computeUnitsOverride_.value_or(platform::ml::ComputeUnits::cpuAndGPU);
}

LuxTtsModelStore::ModelPtr LuxTtsModelStore::loadModel(const fs::path& repoDir, const std::string& fileName,
                                                       platform::ml::ComputeUnits units) const {
    const fs::path path = repoDir / fileName;
    std::error_code ec;
    if (!fs::exists(path, ec)) throw LuxTtsError::modelFileNotFound(fileName);
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = units;
    ModelPtr model;
    try {
        model = platform::ml::Model::load(path, configuration);
    } catch (const std::exception& e) {
        throw LuxTtsError::corruptedModel(fileName, e.what());
    }
    storeLogger().info("Loaded " + fileName);
    return model;
}

void LuxTtsModelStore::loadIfNeeded(DownloadProgressHandler progressHandler) {
    {
        std::lock_guard lock(mutex_);
        if (textEncoderModel_) return;
    }
    const fs::path repo = LuxTtsResourceDownloader::ensureModels(directory_, variant_, std::move(progressHandler));
    {
        std::lock_guard lock(mutex_);
        repoDirectory_ = repo;
    }
    storeLogger().info("Loading LuxTTS CoreML models (" + variant_ + "/) from " + repo.string() + "\u2026");
    const auto start = std::chrono::steady_clock::now();
    auto encoder = loadModel(repo, ModelNames::LuxTts::textEncoderFile(variant_), mainComputeUnits());
    {
        std::lock_guard lock(mutex_);
        textEncoderModel_ = encoder;
    }
    auto decoder = loadModel(repo, ModelNames::LuxTts::fmDecoderFile(variant_), mainComputeUnits());
    {
        std::lock_guard lock(mutex_);
        fmDecoderModel_ = decoder;
    }
    LuxTtsTokenizer tokenizer(repo / ModelNames::LuxTts::tokensFile);
    {
        std::lock_guard lock(mutex_);
        loadedTokenizer_ = std::move(tokenizer);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    storeLogger().info(std::string("LuxTTS models loaded in ") + seconds + "s");
}

LuxTtsModelStore::ModelPtr LuxTtsModelStore::textEncoder() const {
    std::lock_guard lock(mutex_);
    if (!textEncoderModel_) throw LuxTtsError::notInitialized();
    return textEncoderModel_;
}

LuxTtsModelStore::ModelPtr LuxTtsModelStore::fmDecoder() const {
    std::lock_guard lock(mutex_);
    if (!fmDecoderModel_) throw LuxTtsError::notInitialized();
    return fmDecoderModel_;
}

LuxTtsTokenizer LuxTtsModelStore::tokenizer() const {
    std::lock_guard lock(mutex_);
    if (!loadedTokenizer_) throw LuxTtsError::notInitialized();
    return *loadedTokenizer_;
}

std::optional<LuxTtsTokenizer> LuxTtsModelStore::loadedTokenizer() const {
    std::lock_guard lock(mutex_);
    return loadedTokenizer_;
}

LuxTtsModelStore::ModelPtr LuxTtsModelStore::vocoder(int bucket) {
    fs::path repo;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = vocoderModels_.find(bucket); it != vocoderModels_.end()) return it->second;
        if (!repoDirectory_) throw LuxTtsError::notInitialized();
        repo = *repoDirectory_;
    }
    const std::string file = bucket == 282 ? ModelNames::LuxTts::vocoder282File : ModelNames::LuxTts::vocoder555File;
    auto model = loadModel(repo, file, vocoderComputeUnits());
    std::lock_guard lock(mutex_);
    vocoderModels_[bucket] = model;
    return model;
}

void LuxTtsModelStore::unload() {
    std::lock_guard lock(mutex_);
    textEncoderModel_.reset();
    fmDecoderModel_.reset();
    loadedTokenizer_.reset();
    vocoderModels_.clear();
}

}  // namespace ostrel
