#include "speech/TTS/KokoroAne/KokoroAneManager.hpp"

#include <lexnorm.h>

#include "platform/Error.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/TTS/G2P/G2PModel.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneResourceDownloader.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2P.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/KokoroAneText.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneSynthesizer.hpp"
#include "speech/TTS/Shared/EnglishTextNormalizer.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel {

namespace {

// Where this library tracks the issues its messages point at.
constexpr const char* kBnnsReport = "the Ostrel issue tracker, \"Kokoro crashes in libBNNS on OS 26.4 and 26.5\"";
constexpr const char* kJapaneseReport = "Ostrel issue \"Kokoro Japanese text front-end\"";

KokoroAneManager::EnglishG2P sharedEnglishG2P() {
    return {[] {
                KokoroAneResourceDownloader::ensureG2PAssets(std::nullopt);
                G2PModel::shared().ensureModelsAvailable();
            },
            [](const std::string& word) { return G2PModel::shared().phonemize(word); }};
}

std::set<std::string> punctuationOf(const KokoroAneVocab& vocab) {
    std::set<std::string> out;
    for (const auto& [c, id] : vocab.map)
        if (!kokoro_ane_text::isLetter(c) && !kokoro_ane_text::isNumber(c) && !kokoro_ane_text::isWhitespace(c))
            out.insert(c);
    return out;
}

}  // namespace

KokoroAneManager::KokoroAneManager(KokoroAneVariant variant, Options options)
    : variant_(variant),
      operatingSystemVersion_(std::move(options.operatingSystemVersion)),
      englishG2P_(options.englishG2P ? std::move(*options.englishG2P) : sharedEnglishG2P()),
      defaultVoice_(options.defaultVoice ? *options.defaultVoice : kokoro_ane_variant::defaultVoice(variant)) {
    if (options.modelStore) {
        store_ = std::move(options.modelStore);
    } else {
        const auto units = options.computeUnits ? *options.computeUnits
                                                : KokoroAneComputeUnits::defaultUnits(operatingSystemVersion_);
        store_ = std::make_shared<KokoroAneModelStore>(options.directory, units, variant);
    }
}

void KokoroAneManager::initialize(const std::optional<std::vector<std::string>>& preloadVoices) {
    const auto os = readOperatingSystemVersion(operatingSystemVersion_);
    if (os.majorVersion == 26 && (os.minorVersion == 4 || os.minorVersion == 5))
        logger_.warning(std::string("This OS build has a known Apple BNNS bug that can intermittently crash Kokoro "
                                    "synthesis (EXC_BAD_ACCESS in libBNNS) regardless of compute-unit routing. macOS "
                                    "26.6 fixes it; on iOS the 26.6 line still crashes. See ") +
                        kBnnsReport);
    store_->loadIfNeeded();
    if (variant_ == KokoroAneVariant::english) {
        if (englishG2P_.ensureAvailable) englishG2P_.ensureAvailable();
        KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt);
    }
    if (preloadVoices)
        for (const auto& voice : *preloadVoices) store_->voicePack(voice);
}

bool KokoroAneManager::isAvailable() const { return store_->isLoaded(); }

void KokoroAneManager::setDefaultVoice(const std::string& voice) {
    std::lock_guard lock(mutex_);
    defaultVoice_ = voice;
}

std::string KokoroAneManager::defaultVoice() const {
    std::lock_guard lock(mutex_);
    return defaultVoice_;
}

void KokoroAneManager::setEnglishCustomLexicon(std::map<std::string, std::string> lexicon) {
    std::lock_guard lock(mutex_);
    englishCustomLexicon_ = std::move(lexicon);
    englishPhonemizer_.reset();
}

void KokoroAneManager::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    store_->setMandarinCustomLexicon(std::move(lexicon));
}

void KokoroAneManager::cleanup() {
    store_->cleanup();
    std::lock_guard lock(mutex_);
    englishPhonemizer_.reset();
}

KokoroAneEnglishPhonemizer KokoroAneManager::ensureEnglishPhonemizer() {
    std::map<std::string, std::string> custom;
    {
        std::lock_guard lock(mutex_);
        if (englishPhonemizer_) return *englishPhonemizer_;
        custom = englishCustomLexicon_;
    }
    auto degraded = [&](const std::exception& e, std::set<std::string> punctuation) {
        logger_.warning(std::string("English lexicon unavailable (") + e.what() + "); using BART G2P only");
        return KokoroAneEnglishPhonemizer{{}, {}, custom, std::move(punctuation)};
    };
    std::shared_ptr<const KokoroAneVocab> vocab;
    try {
        store_->loadIfNeeded();
        vocab = store_->vocabulary();
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        return degraded(e, {});
    }
    auto punctuation = punctuationOf(*vocab);
    const auto folder = KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt);
    if (!folder) return KokoroAneEnglishPhonemizer{{}, {}, custom, punctuation};
    std::set<std::string> tokens;
    for (const auto& [c, id] : vocab->map) tokens.insert(c);
    LexiconAssetCache::Lexicons lexicons;
    try {
        englishLexiconCache_.ensureLoaded(*folder, tokens);
        lexicons = englishLexiconCache_.lexicons();
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        return degraded(e, punctuation);
    }
    KokoroAneEnglishPhonemizer phonemizer{std::move(lexicons.word), std::move(lexicons.caseSensitive), custom,
                                          std::move(punctuation)};
    std::lock_guard lock(mutex_);
    englishPhonemizer_ = phonemizer;
    return phonemizer;
}

std::string KokoroAneManager::phonemes(const std::string& text) {
    switch (variant_) {
        case KokoroAneVariant::english: {
            const std::string normalized = EnglishTextNormalizer::normalizeForFrontend(text);
            return ensureEnglishPhonemizer().phonemize(normalized, englishG2P_.phonemize);
        }
        case KokoroAneVariant::mandarin: {
            store_->loadIfNeeded();
            // Written forms first: "2024" or "3.5%" become Han characters to be spoken. What still
            // holds no Han character is taken as a phoneme string.
            std::string normalized = text;
            if (char* out = lexnorm_tn_fst(text.c_str(), "zh")) {
                normalized = out;
                lexnorm_free_string(out);
            }
            if (!MandarinG2P::looksLikeHanzi(normalized)) return normalized;
            return store_->mandarinG2PPipeline()->phonemize(normalized);
        }
        case KokoroAneVariant::japanese:
            throw KokoroAneError::inputProcessingFailed(
                std::string("Japanese variant has no text G2P frontend; call synthesizeFromPhonemes(_:voice:speed:) "
                            "with pre-computed IPA (") +
                kJapaneseReport + ").");
    }
    return text;
}

KokoroAneSynthesisResult KokoroAneManager::runChain(const std::string& phonemes, const std::optional<std::string>& voice,
                                                    float speed, std::stop_token stop) {
    store_->loadIfNeeded();
    const auto vocab = store_->vocabulary();
    const auto pack = store_->voicePack(voice ? *voice : defaultVoice());
    const auto ids = vocab->encode(phonemes);
    const auto style = pack->slice(static_cast<long long>(tts_text::graphemes(phonemes).size()));
    return KokoroAneSynthesizer::synthesize(ids, style.styleS, style.styleTimbre, speed, *store_, std::move(stop));
}

std::vector<std::uint8_t> KokoroAneManager::wav(const KokoroAneSynthesisResult& result) const {
    try {
        return AudioWAV::data(result.samples, result.sampleRate, false);
    } catch (const std::exception& e) {
        throw KokoroAneError::audioConversionFailed(e.what());
    }
}

std::vector<std::uint8_t> KokoroAneManager::synthesize(const std::string& text, const std::optional<std::string>& voice,
                                                       float speed, std::stop_token stop) {
    return wav(synthesizeDetailed(text, voice, speed, std::move(stop)));
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeDetailed(const std::string& text,
                                                              const std::optional<std::string>& voice, float speed,
                                                              std::stop_token stop) {
    const std::string p = phonemes(text);
    return runChain(p, voice, speed, std::move(stop));
}

std::vector<std::uint8_t> KokoroAneManager::synthesizeFromPhonemes(const std::string& phonemes,
                                                                   const std::optional<std::string>& voice, float speed,
                                                                   std::stop_token stop) {
    return wav(runChain(phonemes, voice, speed, std::move(stop)));
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeFromPhonemesDetailed(const std::string& phonemes,
                                                                          const std::optional<std::string>& voice,
                                                                          float speed, std::stop_token stop) {
    return runChain(phonemes, voice, speed, std::move(stop));
}

}  // namespace ostrel
