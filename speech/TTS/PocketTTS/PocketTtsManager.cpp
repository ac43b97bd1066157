#include "speech/TTS/PocketTTS/PocketTtsManager.hpp"

#include "speech/TTS/Shared/OutputFile.hpp"
#include "speech/TTS/PocketTTS/PocketTtsModelStore.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSession.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceCloner.hpp"

namespace ostrel {

namespace fs = std::filesystem;
namespace synth = PocketTtsSynthesizer;

PocketTtsManager::PocketTtsManager(std::string defaultVoice, PocketTtsLanguage language, std::optional<fs::path> directory,
                                   PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                   PocketTtsComputeUnits computeUnits)
    : logger_("PocketTtsManager"),
      modelStore_(std::make_unique<PocketTtsModelStore>(language, std::move(directory), precision, placement, computeUnits)),
      defaultVoice_(std::move(defaultVoice)),
      language_(language) {}

PocketTtsManager::~PocketTtsManager() = default;

bool PocketTtsManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return isInitialized_;
}

void PocketTtsManager::initialize() {
    modelStore_->loadIfNeeded();
    {
        std::lock_guard lock(mutex_);
        isInitialized_ = true;
    }
    logger_.notice("PocketTtsManager initialized");
}

std::string PocketTtsManager::passGate(const std::optional<std::string>& voice) const {
    std::lock_guard lock(mutex_);
    if (!isInitialized_) throw PocketTTSError::modelNotFound("PocketTTS model not initialized");
    return voice.value_or(defaultVoice_);
}

std::vector<std::uint8_t> PocketTtsManager::synthesize(const std::string& text, const std::optional<std::string>& voice,
                                                       float temperature, bool deEss, int maxTokensPerChunk) {
    return synthesizeDetailed(text, voice, temperature, deEss, maxTokensPerChunk).audio;
}

std::vector<std::uint8_t> PocketTtsManager::synthesize(const std::string& text, const PocketTtsVoiceData& voice,
                                                       float temperature, bool deEss, int maxTokensPerChunk) {
    passGate(std::nullopt);
    return synth::withModelStore<synth::SynthesisResult>(*modelStore_, [&] {
               return synth::synthesize(text, voice, temperature, std::nullopt, deEss, maxTokensPerChunk, language_);
           })
        .audio;
}

synth::SynthesisResult PocketTtsManager::synthesizeDetailed(const std::string& text, const std::optional<std::string>& voice,
                                                            float temperature, bool deEss, int maxTokensPerChunk) {
    const std::string name = passGate(voice);
    return synth::withModelStore<synth::SynthesisResult>(*modelStore_, [&] {
        return synth::synthesize(text, name, temperature, std::nullopt, deEss, maxTokensPerChunk, language_);
    });
}

synth::FrameStream PocketTtsManager::synthesizeStreaming(const std::string& text, const std::optional<std::string>& voice,
                                                         float temperature, int maxTokensPerChunk) {
    const std::string name = passGate(voice);
    return synth::withModelStore<synth::FrameStream>(*modelStore_, [&] {
        return synth::synthesizeStreaming(text, name, temperature, std::nullopt, maxTokensPerChunk, language_);
    });
}

synth::FrameStream PocketTtsManager::synthesizeStreaming(const std::string& text, const PocketTtsVoiceData& voice,
                                                         float temperature, int maxTokensPerChunk) {
    passGate(std::nullopt);
    return synth::withModelStore<synth::FrameStream>(*modelStore_, [&] {
        return synth::synthesizeStreaming(text, voice, temperature, std::nullopt, maxTokensPerChunk, language_);
    });
}

std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const std::optional<std::string>& voice, float temperature,
                                                                std::optional<std::uint64_t> seed) {
    const std::string name = passGate(voice);
    const auto data = modelStore_->voiceData(name);
    return synth::withModelStore<std::shared_ptr<PocketTtsSession>>(
        *modelStore_, [&] { return synth::makeSession(data, temperature, seed, language_); });
}

std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const PocketTtsVoiceData& voice, float temperature,
                                                                std::optional<std::uint64_t> seed) {
    passGate(std::nullopt);
    return synth::withModelStore<std::shared_ptr<PocketTtsSession>>(
        *modelStore_, [&] { return synth::makeSession(voice, temperature, seed, language_); });
}

void PocketTtsManager::synthesizeToFile(const std::string& text, const fs::path& outputURL,
                                        const std::optional<std::string>& voice, float temperature, bool deEss,
                                        int maxTokensPerChunk) {
    const auto audio = synthesize(text, voice, temperature, deEss, maxTokensPerChunk);
    const std::string_view bytes(reinterpret_cast<const char*>(audio.data()), audio.size());
    writeOutputFile(outputURL, bytes, "cannot write synthesized audio");
    logger_.notice("Saved synthesized audio to: " + outputURL.filename().string());
}

void PocketTtsManager::setDefaultVoice(const std::string& voice) {
    std::lock_guard lock(mutex_);
    defaultVoice_ = voice;
}

void PocketTtsManager::cleanup() {
    std::lock_guard lock(mutex_);
    isInitialized_ = false;
}

bool PocketTtsManager::isVoiceCloningAvailable() { return modelStore_->isMimiEncoderAvailable(); }

PocketTtsVoiceData PocketTtsManager::cloneVoice(const fs::path& recording) {
    modelStore_->loadMimiEncoderIfNeeded();
    return modelStore_->cloneVoice(recording);
}

PocketTtsVoiceData PocketTtsManager::cloneVoice(const std::vector<float>& samples) {
    modelStore_->loadMimiEncoderIfNeeded();
    return modelStore_->cloneVoice(samples);
}

void PocketTtsManager::saveClonedVoice(const PocketTtsVoiceData& voice, const fs::path& file) {
    PocketTtsVoiceCloner::save(voice, file);
}

PocketTtsVoiceData PocketTtsManager::cloneVoiceToFile(const fs::path& recording, const fs::path& file) {
    auto voice = cloneVoice(recording);
    PocketTtsVoiceCloner::save(voice, file);
    return voice;
}

PocketTtsVoiceData PocketTtsManager::loadClonedVoice(const fs::path& file) { return PocketTtsVoiceCloner::load(file); }

}  // namespace ostrel
