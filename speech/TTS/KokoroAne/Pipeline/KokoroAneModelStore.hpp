#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneVocab.hpp"
#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneComputeUnits.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneStage.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneVoicePack.hpp"

namespace ostrel {

// Owns what the Kokoro engine loads for one variant: the seven stage models, the vocabulary
// and the voice packs asked for so far. Calls are serialised on the instance's state only;
// downloads and model loads run outside the lock, so two overlapping first loads both load
// and the last one to finish stays.
class KokoroAneModelStore : public KokoroAneStageModels {
public:
    using VoicePackPtr = std::shared_ptr<const KokoroAneVoicePack>;

    // `directory`: the models folder, none for the synthesis cache. `loader` loads one compiled
    // bundle (the model runtime's own loader when empty).
    KokoroAneModelStore(std::optional<std::filesystem::path> directory, KokoroAneComputeUnits computeUnits,
                        KokoroAneVariant variant, ModelLoadFunction loader = {});

    // Downloads what is missing, then loads the seven models, the vocabulary and the default voice.
    void loadIfNeeded();
    std::shared_ptr<platform::ml::Model> model(KokoroAneStage stage) const override;
    std::shared_ptr<const KokoroAneVocab> vocabulary() const;
    bool isLoaded() const;
    VoicePackPtr voicePack(const std::string& name);
    // The Mandarin pronunciation front-end is not part of this build: refuses after the
    // variant and load checks.
    void mandarinG2PPipeline() const;
    void cleanup();

    KokoroAneVariant variant() const { return variant_; }
    const KokoroAneComputeUnits& computeUnits() const { return computeUnits_; }
    std::optional<std::filesystem::path> repoDirectory() const;

private:
    AppLogger logger_{"KokoroAneModelStore"};
    mutable std::mutex mutex_;
    std::map<KokoroAneStage, std::shared_ptr<platform::ml::Model>> models_;
    std::shared_ptr<const KokoroAneVocab> vocab_;
    std::map<std::string, VoicePackPtr> voicePacks_;
    std::optional<std::filesystem::path> repoDirectory_;
    const std::optional<std::filesystem::path> directory_;
    const KokoroAneComputeUnits computeUnits_;
    const KokoroAneVariant variant_;
    const ModelLoadFunction loader_;
};

}  // namespace ostrel
