#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/OperatingSystemVersion.hpp"
#include "speech/TTS/G2P/LexiconAssetCache.hpp"
#include "speech/TTS/KokoroAne/G2P/English/KokoroAneEnglishPhonemizer.hpp"
#include "speech/TTS/KokoroAne/KokoroAneConstants.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneComputeUnits.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneModelStore.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneStage.hpp"

namespace ostrel {

// Speaks with Kokoro in one language variant: fetches and loads what it needs on first use,
// turns text into phonemes with the variant's front-end, and runs the stage chain. Long input
// is not split: more than 510 phoneme characters or 2,000 frames fail.
class KokoroAneManager {
public:
    // The English grapheme-to-phoneme model the phonemizer falls back on (the shared model
    // unless a caller hands its own).
    struct EnglishG2P {
        std::function<void()> ensureAvailable;
        KokoroAneEnglishPhonemizer::Fallback phonemize;
    };

    struct Options {
        std::optional<std::string> defaultVoice;
        std::optional<std::filesystem::path> directory;  // models folder; the synthesis cache when none
        std::optional<KokoroAneComputeUnits> computeUnits;  // the default units when none
        std::shared_ptr<KokoroAneModelStore> modelStore;     // used as given when set
        OperatingSystemVersionReader operatingSystemVersion;
        std::optional<EnglishG2P> englishG2P;
    };

    explicit KokoroAneManager(KokoroAneVariant variant, Options options = {});

    void initialize(const std::optional<std::vector<std::string>>& preloadVoices = std::nullopt);
    bool isAvailable() const;
    void setDefaultVoice(const std::string& voice);
    std::string defaultVoice() const;
    // The Mandarin user lexicon (empty until set); also replaces it in a built front-end.
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    void setEnglishCustomLexicon(std::map<std::string, std::string> lexicon);
    void cleanup();

    // Mono 16-bit 24 kHz WAV bytes.
    std::vector<std::uint8_t> synthesize(const std::string& text, const std::optional<std::string>& voice = {},
                                         float speed = KokoroAneConstants::defaultSpeed, std::stop_token stop = {});
    KokoroAneSynthesisResult synthesizeDetailed(const std::string& text, const std::optional<std::string>& voice = {},
                                                float speed = KokoroAneConstants::defaultSpeed,
                                                std::stop_token stop = {});
    std::string phonemes(const std::string& text);
    std::vector<std::uint8_t> synthesizeFromPhonemes(const std::string& phonemes,
                                                     const std::optional<std::string>& voice = {},
                                                     float speed = KokoroAneConstants::defaultSpeed,
                                                     std::stop_token stop = {});
    KokoroAneSynthesisResult synthesizeFromPhonemesDetailed(const std::string& phonemes,
                                                            const std::optional<std::string>& voice = {},
                                                            float speed = KokoroAneConstants::defaultSpeed,
                                                            std::stop_token stop = {});

    KokoroAneVariant variant() const { return variant_; }
    const std::shared_ptr<KokoroAneModelStore>& store() const { return store_; }

private:
    KokoroAneSynthesisResult runChain(const std::string& phonemes, const std::optional<std::string>& voice, float speed,
                                      std::stop_token stop);
    KokoroAneEnglishPhonemizer ensureEnglishPhonemizer();
    std::vector<std::uint8_t> wav(const KokoroAneSynthesisResult& result) const;

    AppLogger logger_{"KokoroAneManager"};
    const KokoroAneVariant variant_;
    const OperatingSystemVersionReader operatingSystemVersion_;
    const EnglishG2P englishG2P_;
    std::shared_ptr<KokoroAneModelStore> store_;
    LexiconAssetCache englishLexiconCache_;

    mutable std::mutex mutex_;
    std::string defaultVoice_;
    std::optional<KokoroAneEnglishPhonemizer> englishPhonemizer_;
    std::map<std::string, std::string> englishCustomLexicon_;
};

}  // namespace ostrel
