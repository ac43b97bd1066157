#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"

namespace ostrel {

class PocketTtsModelStore;
class PocketTtsSession;

// The public face of the PocketTTS engine: one model store for one language pack, a default
// voice, and a gate that refuses synthesis until initialize() has succeeded.
class PocketTtsManager {
public:
    PocketTtsManager(std::string defaultVoice = PocketTtsConstants::defaultVoice,
                     PocketTtsLanguage language = PocketTtsLanguage::english,
                     std::optional<std::filesystem::path> directory = std::nullopt,
                     PocketTtsPrecision precision = PocketTtsPrecision::fp16,
                     PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu,
                     PocketTtsComputeUnits computeUnits = {});
    ~PocketTtsManager();

    PocketTtsLanguage language() const noexcept { return language_; }
    bool isAvailable() const;
    void initialize();

    std::vector<std::uint8_t> synthesize(const std::string& text, const std::optional<std::string>& voice = std::nullopt,
                                         float temperature = PocketTtsConstants::temperature, bool deEss = true,
                                         int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    std::vector<std::uint8_t> synthesize(const std::string& text, const PocketTtsVoiceData& voice,
                                         float temperature = PocketTtsConstants::temperature, bool deEss = true,
                                         int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    PocketTtsSynthesizer::SynthesisResult synthesizeDetailed(const std::string& text,
                                                             const std::optional<std::string>& voice = std::nullopt,
                                                             float temperature = PocketTtsConstants::temperature,
                                                             bool deEss = true,
                                                             int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    PocketTtsSynthesizer::FrameStream synthesizeStreaming(const std::string& text,
                                                          const std::optional<std::string>& voice = std::nullopt,
                                                          float temperature = PocketTtsConstants::temperature,
                                                          int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    PocketTtsSynthesizer::FrameStream synthesizeStreaming(const std::string& text, const PocketTtsVoiceData& voice,
                                                          float temperature = PocketTtsConstants::temperature,
                                                          int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    std::shared_ptr<PocketTtsSession> makeSession(const std::optional<std::string>& voice = std::nullopt,
                                                  float temperature = PocketTtsConstants::temperature,
                                                  std::optional<std::uint64_t> seed = std::nullopt);
    std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsVoiceData& voice,
                                                  float temperature = PocketTtsConstants::temperature,
                                                  std::optional<std::uint64_t> seed = std::nullopt);
    // Written atomically: readers see the old file or the whole new one.
    void synthesizeToFile(const std::string& text, const std::filesystem::path& outputURL,
                          const std::optional<std::string>& voice = std::nullopt,
                          float temperature = PocketTtsConstants::temperature, bool deEss = true,
                          int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    void setDefaultVoice(const std::string& voice);
    void cleanup();

    bool isVoiceCloningAvailable();
    PocketTtsVoiceData cloneVoice(const std::filesystem::path& recording);
    PocketTtsVoiceData cloneVoice(const std::vector<float>& samples);
    void saveClonedVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file);
    PocketTtsVoiceData cloneVoiceToFile(const std::filesystem::path& recording, const std::filesystem::path& file);
    PocketTtsVoiceData loadClonedVoice(const std::filesystem::path& file);

    PocketTtsModelStore& modelStore() { return *modelStore_; }

private:
    // Throws the not-initialised error; returns the voice to use.
    std::string passGate(const std::optional<std::string>& voice) const;

    AppLogger logger_;
    std::unique_ptr<PocketTtsModelStore> modelStore_;
    mutable std::mutex mutex_;
    std::string defaultVoice_;
    bool isInitialized_ = false;
    PocketTtsLanguage language_;
};

}  // namespace ostrel
