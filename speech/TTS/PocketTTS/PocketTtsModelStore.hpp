#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/Shared/AppLogger.hpp"
#include "speech/TTS/PocketTTS/PocketTtsConfig.hpp"
#include "speech/TTS/PocketTTS/PocketTtsLayerKeys.hpp"
#include "speech/TTS/PocketTTS/PocketTtsMimi.hpp"
#include "speech/TTS/PocketTTS/PocketTtsStateModels.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceCloner.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceData.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

// Everything one language pack needs in memory: the models of one placement, their keys,
// the constants, the voices loaded so far and, for cloning, the Mimi encoder.
class PocketTtsModelStore {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    PocketTtsModelStore(PocketTtsLanguage language, std::optional<std::filesystem::path> directory,
                        PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                        PocketTtsComputeUnits computeUnits);

    // Ensures the pack on disk and loads it. The store counts as loaded only once every part
    // has loaded; a failure leaves it empty, and the next call starts over.
    void loadIfNeeded();
    bool isLoaded() const;

    PocketTtsStateModels stateModels() const;
    ModelPtr condStep() const;
    ModelPtr condPrefill() const;
    bool hasCondPrefill() const;
    std::optional<PocketTtsLayerKeys> condPrefillStepLayerKeys() const;
    ModelPtr flowlmStep() const;
    ModelPtr flowDecoder() const;
    ModelPtr mimiDecoder() const;
    PocketTtsConstantsBundle constants() const;
    std::shared_ptr<const PocketTtsConstantsBundle> constantsShared() const;
    PocketTtsLayerKeys condStepLayerKeys() const;
    PocketTtsLayerKeys flowLMStepLayerKeys() const;
    PocketTtsMimiKeys mimiDecoderKeys() const;
    std::filesystem::path repoDir() const;
    std::optional<std::filesystem::path> languageRoot() const;

    PocketTtsVoiceData voiceData(const std::string& name);

    void loadMimiEncoderIfNeeded();
    ModelPtr mimiEncoder() const;
    bool mimiEncoderIsPackLocal() const;
    bool isMimiEncoderAvailable() const;
    PocketTtsVoiceData cloneVoice(const std::filesystem::path& recording);
    PocketTtsVoiceData cloneVoice(const std::vector<float>& samples);

    PocketTtsLanguage language() const noexcept { return language_; }
    PocketTtsPrecision precision() const noexcept { return precision_; }
    PocketTtsModelPlacement placement() const noexcept { return placement_; }
    const PocketTtsComputeUnits& computeUnits() const noexcept { return computeUnits_; }

private:
    struct Loaded;
    std::optional<PocketTtsVoiceCloner::SpeakerProjection> loadSpeakerProjection();
    std::optional<std::vector<float>> loadFloatBin(const std::filesystem::path& file, std::size_t expectedCount) const;
    PocketTtsVoiceData cloneWith(const std::function<PocketTtsVoiceData(const platform::ml::Model&,
                                                                        const std::optional<PocketTtsVoiceCloner::SpeakerProjection>&)>& clone);

    AppLogger logger_;
    mutable std::mutex mutex_;
    std::mutex loadMutex_;     // one pack load at a time
    std::mutex encoderMutex_;  // one encoder load at a time
    ModelPtr condStepModel_, condPrefillModel_, flowlmStepModel_, flowDecoderModel_, mimiDecoderModel_, mimiEncoderModel_;
    bool mimiEncoderIsPackLocal_ = false;
    std::optional<PocketTtsVoiceCloner::SpeakerProjection> speakerProjectionCache_;
    std::optional<PocketTtsStateModels> stateModelsStore_;
    std::shared_ptr<const PocketTtsConstantsBundle> constantsBundle_;
    std::map<std::string, PocketTtsVoiceData> voiceCache_;
    std::optional<std::filesystem::path> languageRootDirectory_;
    std::optional<PocketTtsLayerKeys> condLayerKeys_, condPrefillLayerKeys_, flowlmLayerKeys_;
    std::optional<PocketTtsMimiKeys> mimiDecoderKeysCache_;
    std::optional<std::filesystem::path> directory_;
    PocketTtsLanguage language_;
    PocketTtsPrecision precision_;
    PocketTtsModelPlacement placement_;
    PocketTtsComputeUnits computeUnits_;
};

}  // namespace ostrel
