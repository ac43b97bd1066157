#pragma once

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Shared/Download/DownloadProgressAggregation.hpp"
#include "speech/TTS/LuxTts/LuxTtsConstants.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class LuxTtsG2p;
class LuxTtsModelStore;
class LuxTtsSynthesizer;

// The LuxTTS engine: speaks phonemes (or token ids) in the voice of a short reference
// recording, at 48 kHz. Not ready until initialize() has loaded the models.
class LuxTtsManager {
public:
    explicit LuxTtsManager(std::optional<std::filesystem::path> directory = std::nullopt,
                           std::optional<std::string> variant = std::nullopt,
                           std::optional<platform::ml::ComputeUnits> computeUnitsOverride = std::nullopt);
    ~LuxTtsManager();

    static std::unique_ptr<LuxTtsManager> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt, std::optional<std::string> variant = std::nullopt,
        std::optional<platform::ml::ComputeUnits> computeUnitsOverride = std::nullopt);

    bool isAvailable() const;
    const std::string& variant() const noexcept { return variant_; }
    void initialize(DownloadProgressHandler progressHandler = {});

    // English text and the words spoken in the prompt, through the English front end.
    LuxTtsSynthesisResult synthesizeText(const std::string& text, const std::filesystem::path& promptAudio,
                                         const std::string& promptText, float speed = LuxTtsConstants::defaultSpeed,
                                         std::uint64_t seed = LuxTtsConstants::defaultSeed);
    // The English front end, built on first use and kept for the manager's life.
    std::shared_ptr<const LuxTtsG2p> englishG2p();
    // Phoneme strings in the token table's alphabet.
    LuxTtsSynthesisResult synthesize(const std::string& phonemes, const std::filesystem::path& promptAudio,
                                     const std::string& promptPhonemes, float speed = LuxTtsConstants::defaultSpeed,
                                     std::uint64_t seed = LuxTtsConstants::defaultSeed);
    // Token ids handed to the models unchanged.
    LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& tokenIds, const std::filesystem::path& promptAudio,
                                     const std::vector<std::int64_t>& promptTokenIds,
                                     float speed = LuxTtsConstants::defaultSpeed,
                                     std::uint64_t seed = LuxTtsConstants::defaultSeed);
    void cleanup();

    // The prompt file as mono 24 kHz samples; invalidPromptAudio when it cannot be read.
    static std::vector<float> readPromptAudio(const std::filesystem::path& file);

private:
    std::shared_ptr<LuxTtsModelStore> currentStore() const;
    std::shared_ptr<LuxTtsSynthesizer> currentSynthesizer() const;

    std::optional<std::filesystem::path> directory_;
    std::string variant_;
    std::optional<platform::ml::ComputeUnits> computeUnitsOverride_;
    mutable std::mutex mutex_;
    std::shared_ptr<LuxTtsModelStore> store_;
    std::shared_ptr<LuxTtsSynthesizer> synthesizer_;
    std::shared_ptr<const LuxTtsG2p> g2p_;
};

}  // namespace ostrel
