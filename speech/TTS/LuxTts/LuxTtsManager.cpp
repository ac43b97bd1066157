#include "speech/TTS/LuxTts/LuxTtsManager.hpp"

#include "speech/ModelNames.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"
#include "speech/TTS/LuxTts/LuxTtsError.hpp"
#include "speech/TTS/LuxTts/LuxTtsModelStore.hpp"
#include "speech/TTS/LuxTts/LuxTtsSynthesizer.hpp"

namespace ostrel {

namespace {

const AppLogger& logger() {
    static const AppLogger log("LuxTtsManager");
    return log;
}

}  // namespace

LuxTtsManager::LuxTtsManager(std::optional<std::filesystem::path> directory, std::optional<std::string> variant,
                             std::optional<platform::ml::ComputeUnits> computeUnitsOverride)
    : directory_(std::move(directory)),
      variant_(variant ? *variant : ModelNames::LuxTts::defaultVariant()),
      computeUnitsOverride_(computeUnitsOverride) {}

LuxTtsManager::~LuxTtsManager() = default;

std::unique_ptr<LuxTtsManager> LuxTtsManager::downloadAndCreate(std::optional<std::filesystem::path> cacheDirectory,
                                                                std::optional<std::string> variant,
                                                                std::optional<platform::ml::ComputeUnits> units) {
    auto manager = std::make_unique<LuxTtsManager>(std::move(cacheDirectory), std::move(variant), units);
    manager->initialize();
    return manager;
}

bool LuxTtsManager::isAvailable() const { return currentSynthesizer() != nullptr; }

std::shared_ptr<LuxTtsModelStore> LuxTtsManager::currentStore() const {
    std::lock_guard lock(mutex_);
    return store_;
}

std::shared_ptr<LuxTtsSynthesizer> LuxTtsManager::currentSynthesizer() const {
    std::lock_guard lock(mutex_);
    return synthesizer_;
}

void LuxTtsManager::initialize(DownloadProgressHandler progressHandler) {
    if (isAvailable()) return;
    auto store = std::make_shared<LuxTtsModelStore>(directory_, variant_, computeUnitsOverride_);
    store->loadIfNeeded(std::move(progressHandler));
    {
        std::lock_guard lock(mutex_);
        store_ = store;
        synthesizer_ = std::make_shared<LuxTtsSynthesizer>(store);
    }
    logger().info("LuxTTS ready (variant: " + variant_ + ")");
}

std::vector<float> LuxTtsManager::readPromptAudio(const std::filesystem::path& file) {
    try {
        return AudioConverter(static_cast<double>(LuxTtsConstants::melSampleRate)).resampleAudioFile(file);
    } catch (const std::exception& e) {
        throw LuxTtsError::invalidPromptAudio("cannot load " + file.string() + ": " + e.what());
    }
}

std::shared_ptr<const LuxTtsG2p> LuxTtsManager::englishG2p() {
    {
        std::lock_guard lock(mutex_);
        if (g2p_) return g2p_;
    }
    auto built = std::make_shared<const LuxTtsG2p>();
    std::lock_guard lock(mutex_);
    if (!g2p_) g2p_ = std::move(built);
    return g2p_;
}

LuxTtsSynthesisResult LuxTtsManager::synthesizeText(const std::string& text, const std::filesystem::path& promptAudio,
                                                    const std::string& promptText, float speed, std::uint64_t seed) {
    if (!currentStore()) throw LuxTtsError::notInitialized();
    const auto g2p = englishG2p();
    const std::string phonemes = g2p->phonemize(text);
    const std::string promptPhonemes = g2p->phonemize(promptText);
    return synthesize(phonemes, promptAudio, promptPhonemes, speed, seed);
}

LuxTtsSynthesisResult LuxTtsManager::synthesize(const std::string& phonemes, const std::filesystem::path& promptAudio,
                                                const std::string& promptPhonemes, float speed, std::uint64_t seed) {
    const auto store = currentStore();
    if (!store) throw LuxTtsError::notInitialized();
    const auto tokenizer = store->loadedTokenizer();
    if (!tokenizer) throw LuxTtsError::notInitialized();
    const auto textIds = tokenizer->tokenIds(phonemes);
    const auto promptIds = tokenizer->tokenIds(promptPhonemes);
    return synthesize(textIds, promptAudio, promptIds, speed, seed);
}

LuxTtsSynthesisResult LuxTtsManager::synthesize(const std::vector<std::int64_t>& tokenIds,
                                                const std::filesystem::path& promptAudio,
                                                const std::vector<std::int64_t>& promptTokenIds, float speed,
                                                std::uint64_t seed) {
    const auto synthesizer = currentSynthesizer();
    if (!synthesizer) throw LuxTtsError::notInitialized();
    return synthesizer->synthesize(promptTokenIds, tokenIds, readPromptAudio(promptAudio), speed, seed);
}

void LuxTtsManager::cleanup() {
    std::shared_ptr<LuxTtsModelStore> store;
    {
        std::lock_guard lock(mutex_);
        store = std::move(store_);
        store_.reset();
        synthesizer_.reset();
    }
    if (store) store->unload();
}

}  // namespace ostrel
