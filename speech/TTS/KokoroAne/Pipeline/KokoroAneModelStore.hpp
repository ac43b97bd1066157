#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinCustomLexicon.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneVocab.hpp"
#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneComputeUnits.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneStage.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneVoicePack.hpp"

namespace ostrel {

class MandarinG2P;
class MandarinG2pwModel;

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
    // The Mandarin pronunciation pipeline, built on first use from the Mandarin assets (the
    // segmenter and the polyphone model are left out when they cannot be loaded) and kept.
    std::shared_ptr<const MandarinG2P> mandarinG2PPipeline();
    // Replaces the Mandarin user lexicon, also in an already built pipeline.
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    void cleanup();

    KokoroAneVariant variant() const { return variant_; }
    const KokoroAneComputeUnits& computeUnits() const { return computeUnits_; }
    std::optional<std::filesystem::path> repoDirectory() const;

private:
    std::shared_ptr<const MandarinG2pwModel> loadG2pwIfAvailable(const std::filesystem::path& repoDirectory) const;

    AppLogger logger_{"KokoroAneModelStore"};
    mutable std::mutex mutex_;
    std::map<KokoroAneStage, std::shared_ptr<platform::ml::Model>> models_;
    std::shared_ptr<const KokoroAneVocab> vocab_;
    std::map<std::string, VoicePackPtr> voicePacks_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::shared_ptr<const MandarinG2P> mandarinG2P_;
    MandarinCustomLexicon mandarinCustomLexicon_;
    const std::optional<std::filesystem::path> directory_;
    const KokoroAneComputeUnits computeUnits_;
    const KokoroAneVariant variant_;
    const ModelLoadFunction loader_;
};

}  // namespace ostrel
