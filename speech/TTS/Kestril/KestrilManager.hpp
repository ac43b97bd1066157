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
#include "speech/TTS/Kestril/KestrilConstants.hpp"
#include "speech/TTS/Kestril/KestrilVariant.hpp"

namespace ostrel {

class G2PModel;
class KestrilModelStore;
class KestrilSynthesizer;
class StyleTTS2Phonemizer;

// The Kestril synthesiser: English text or IPA spoken at 24 kHz by the micro or nano models,
// phonemes cut into chunks of at most 240 characters and joined with pauses that follow the
// punctuation ending each chunk. Calls may come from any thread; the lock is never held across
// loading or synthesis.
class KestrilManager {
public:
    KestrilManager(KestrilVariant variant = KestrilVariant::micro,
                   std::optional<std::filesystem::path> directory = std::nullopt,
                   platform::ml::ComputeUnits computeUnits = platform::ml::ComputeUnits::all,
                   float noiseScale = KestrilConstants::defaultNoiseScale, float speed = KestrilConstants::defaultSpeed);
    ~KestrilManager();

    static std::unique_ptr<KestrilManager> downloadAndCreate(KestrilVariant variant,
                                                             std::optional<std::filesystem::path> directory,
                                                             platform::ml::ComputeUnits computeUnits);

    // Loads the models (failures pass on) and the English front end (failures only degrade
    // text synthesis). Does nothing when ready.
    void initialize();
    std::vector<float> synthesize(const std::string& text, std::uint64_t noiseSeed = 0);
    std::vector<float> synthesizeIpa(const std::string& ipa, std::uint64_t noiseSeed = 0);
    // The phoneme string the text entry would synthesise.
    std::string phonemize(const std::string& text) const;
    void cleanup();

    bool isAvailable() const;
    // True when the English lexicons loaded (text then goes beyond the G2P model alone).
    bool hasLexicons() const;
    static constexpr int sampleRate = KestrilConstants::sampleRate;

    // Zero samples that follow a chunk, by the ASCII mark it ends with.
    static int pauseSamples(const std::string& chunk);

private:
    std::shared_ptr<const StyleTTS2Phonemizer> loadFrontEnd();

    AppLogger logger_{"KestrilManager"};
    KestrilVariant variant_;
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
    float noiseScale_;
    float speed_;
    mutable std::mutex mutex_;
    std::shared_ptr<KestrilModelStore> store_;
    std::shared_ptr<const KestrilSynthesizer> synthesizer_;
    std::shared_ptr<const StyleTTS2Phonemizer> phonemizer_;
    std::shared_ptr<G2PModel> ownG2P_;
};

}  // namespace ostrel
