#include "speech/TTS/KokoroAne/Pipeline/KokoroAneModelStore.hpp"

#include <chrono>
#include <cstdio>

#include "platform/ml/Model.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneResourceDownloader.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace {
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}
}  // namespace

KokoroAneModelStore::KokoroAneModelStore(std::optional<fs::path> directory, KokoroAneComputeUnits computeUnits,
                                         KokoroAneVariant variant, ModelLoadFunction loader)
    : directory_(std::move(directory)),
      computeUnits_(computeUnits),
      variant_(variant),
      loader_(loader ? std::move(loader) : ModelLoadFunction([](const fs::path& folder, const ModelConfiguration& c) {
          return platform::ml::Model::load(folder, c);
      })) {}

void KokoroAneModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (!models_.empty()) return;
    }
    const fs::path repo = KokoroAneResourceDownloader::ensureModels(variant_, directory_);
    logger_.info("Loading 7 KokoroAne CoreML models from " + repo.string() + "...");
    const auto start = std::chrono::steady_clock::now();
    std::map<KokoroAneStage, std::shared_ptr<platform::ml::Model>> loaded;
    for (auto stage : kokoro_ane_stage::allCases) {
        const std::string bundle = kokoro_ane_stage::bundleName(stage);
        const fs::path location = repo / bundle;
        std::error_code ec;
        if (!fs::exists(location, ec)) throw KokoroAneError::modelNotLoaded(bundle);
        ModelConfiguration configuration;
        configuration.computeUnits = computeUnits_.forStage(stage);
        configuration.allowLowPrecisionAccumulationOnGPU = true;
        const auto before = std::chrono::steady_clock::now();
        loaded[stage] = loader_(location, configuration);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
        logger_.info("  loaded " + bundle + " in " + fixed(ms, 0) + " ms");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger_.info("All 7 KokoroAne models loaded in " + fixed(seconds, 2) + "s");
    auto vocab = std::make_shared<const KokoroAneVocab>(KokoroAneVocab::load(repo / "vocab.json"));
    logger_.info("Loaded vocab (" + std::to_string(vocab->map.size()) + " entries)");
    {
        std::lock_guard lock(mutex_);
        models_ = std::move(loaded);
        vocab_ = std::move(vocab);
        repoDirectory_ = repo;
    }
    voicePack(kokoro_ane_variant::defaultVoice(variant_));
}

std::shared_ptr<platform::ml::Model> KokoroAneModelStore::model(KokoroAneStage stage) const {
    std::lock_guard lock(mutex_);
    const auto it = models_.find(stage);
    if (it == models_.end()) throw KokoroAneError::modelNotLoaded(kokoro_ane_stage::bundleName(stage));
    return it->second;
}

std::shared_ptr<const KokoroAneVocab> KokoroAneModelStore::vocabulary() const {
    std::lock_guard lock(mutex_);
    if (!vocab_) throw KokoroAneError::modelNotLoaded("vocab.json");
    return vocab_;
}

bool KokoroAneModelStore::isLoaded() const {
    std::lock_guard lock(mutex_);
    return models_.size() == kokoro_ane_stage::allCases.size() && vocab_ != nullptr;
}

std::optional<fs::path> KokoroAneModelStore::repoDirectory() const {
    std::lock_guard lock(mutex_);
    return repoDirectory_;
}

KokoroAneModelStore::VoicePackPtr KokoroAneModelStore::voicePack(const std::string& name) {
    fs::path repo;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = voicePacks_.find(name); it != voicePacks_.end()) return it->second;
        if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("voice pack (repo not initialized)");
        repo = *repoDirectory_;
    }
    const fs::path file = KokoroAneResourceDownloader::ensureVoicePack(name, repo, variant_);
    auto pack = std::make_shared<const KokoroAneVoicePack>(KokoroAneVoicePack::load(file));
    {
        std::lock_guard lock(mutex_);
        voicePacks_[name] = pack;
    }
    logger_.info("Loaded voice pack '" + name + "'");
    return pack;
}

void KokoroAneModelStore::mandarinG2PPipeline() const {
    if (variant_ != KokoroAneVariant::mandarin)
        throw KokoroAneError::inputProcessingFailed("Mandarin G2P requested on a non-mandarin store");
    {
        std::lock_guard lock(mutex_);
        if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("Mandarin G2P (repo not initialized)");
    }
    throw KokoroAneError::inputProcessingFailed(
        "the Mandarin pronunciation front-end is not available in this build; pass Mandarin phonemes instead");
}

void KokoroAneModelStore::cleanup() {
    std::lock_guard lock(mutex_);
    models_.clear();
    voicePacks_.clear();
    vocab_.reset();
    repoDirectory_.reset();
}

}  // namespace ostrel
