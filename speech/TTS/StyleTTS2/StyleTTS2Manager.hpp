#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/ModelConfiguration.hpp"
#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Synthesizer.hpp"

namespace ostrel {

class G2PModel;
class StyleTTS2MelExtractor;
class StyleTTS2ModelStore;
class StyleTTS2Phonemizer;

// The StyleTTS2 synthesiser: English text, IPA or token ids spoken at 24 kHz in the style of
// a reference recording. Long phoneme strings are synthesised chunk by chunk and joined.
// Calls may come from any thread; the lock is never held across loading or synthesis.
class StyleTTS2Manager {
public:
    struct ReferenceMel {
        std::vector<float> mel;  // [80, frames]
        int frames = 0;
    };

    explicit StyleTTS2Manager(std::optional<std::filesystem::path> directory = std::nullopt,
                              platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::all);
    ~StyleTTS2Manager();

    static std::unique_ptr<StyleTTS2Manager> downloadAndCreate(std::optional<std::filesystem::path> cacheDirectory,
                                                               platform::ml::ComputeUnits computeUnits);

    bool isAvailable() const;
    // Fetches and loads everything; does nothing when ready.
    void initialize();

    std::vector<float> synthesize(const std::string& text, const std::filesystem::path& referenceAudioURL,
                                  float alpha = StyleTTS2Constants::defaultAlpha,
                                  float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);
    std::vector<float> synthesizeIpa(const std::string& ipa, const std::filesystem::path& referenceAudioURL,
                                     float alpha = StyleTTS2Constants::defaultAlpha,
                                     float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds,
                                  const std::filesystem::path& referenceAudioURL,
                                  float alpha = StyleTTS2Constants::defaultAlpha,
                                  float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds, const std::vector<float>& referenceMel,
                                  int referenceMelFrames, float alpha = StyleTTS2Constants::defaultAlpha,
                                  float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);

    ReferenceMel referenceMel(const std::filesystem::path& url) const;
    // Reads the reference recording as a synthesis would, without the models: a missing or
    // unreadable file is told before the models are loaded. Throws unsupportedReferenceAudio.
    void checkReferenceAudio(const std::filesystem::path& url) const;
    // The phoneme string the text entry would synthesise.
    std::string phonemize(const std::string& text) const;
    void cleanup();
    // Handed to the stage chain built by the next initialize().
    void setStageObserver(StyleTTS2Synthesizer::StageObserver observer);

    // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine".
    static std::string computeUnitsName(platform::ml::ComputeUnits units);

private:
    std::vector<float> loadReferenceAudio(const std::filesystem::path& url) const;
    ReferenceMel checkedReferenceMel(const std::filesystem::path& url) const;
    std::vector<float> synthesizeTokens(const std::vector<std::int32_t>& tokens, const std::filesystem::path& url,
                                        float alpha, float beta, std::uint64_t noiseSeed);
    std::shared_ptr<const StyleTTS2MelExtractor> melExtractor() const;
    std::shared_ptr<const StyleTTS2Synthesizer> synthesizer() const;

    AppLogger logger_{"StyleTTS2Manager"};
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
    mutable std::mutex mutex_;
    std::shared_ptr<StyleTTS2ModelStore> store_;
    std::shared_ptr<const StyleTTS2Phonemizer> phonemizer_;
    std::shared_ptr<const StyleTTS2MelExtractor> melExtractor_;
    std::shared_ptr<const StyleTTS2Synthesizer> synthesizer_;
    std::shared_ptr<G2PModel> ownG2P_;
    StyleTTS2Synthesizer::StageObserver observer_;  // for a caller's folder; the shared model otherwise
};

}  // namespace ostrel
