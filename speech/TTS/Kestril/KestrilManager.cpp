#include "speech/TTS/Kestril/KestrilManager.hpp"

#include <set>

#include <unicode/uchar.h>

#include "speech/Repo.hpp"
#include "speech/TTS/G2P/G2PModel.hpp"
#include "speech/TTS/G2P/LexiconAssetCache.hpp"
#include "speech/TTS/Kestril/Assets/KestrilModelStore.hpp"
#include "speech/TTS/Kestril/KestrilError.hpp"
#include "speech/TTS/Kestril/KestrilSymbols.hpp"
#include "speech/TTS/Kestril/Pipeline/KestrilSynthesizer.hpp"
#include "speech/TTS/Shared/PhonemeChunker.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Manager.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Phonemizer.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2ResourceDownloader.hpp"

namespace fs = std::filesystem;
namespace ml = platform::ml;

namespace ostrel {

KestrilManager::KestrilManager(KestrilVariant variant, std::optional<fs::path> directory, ml::ComputeUnits computeUnits,
                               float noiseScale, float speed)
    : variant_(variant), directory_(std::move(directory)), computeUnits_(computeUnits), noiseScale_(noiseScale),
      speed_(speed) {}

KestrilManager::~KestrilManager() = default;

std::unique_ptr<KestrilManager> KestrilManager::downloadAndCreate(KestrilVariant variant,
                                                                  std::optional<fs::path> directory,
                                                                  ml::ComputeUnits computeUnits) {
    auto manager = std::make_unique<KestrilManager>(variant, std::move(directory), computeUnits);
    manager->initialize();
    return manager;
}

bool KestrilManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return synthesizer_ != nullptr;
}

bool KestrilManager::hasLexicons() const {
    std::lock_guard lock(mutex_);
    return phonemizer_ && !phonemizer_->wordToPhonemes().empty();
}

std::shared_ptr<const StyleTTS2Phonemizer> KestrilManager::loadFrontEnd() {
    // The grapheme-to-phoneme files lie where they were fetched: a caller's folder gets a model
    // of its own, the default cache the shared one.
    std::shared_ptr<G2PModel> own;
    if (directory_) own = std::make_shared<G2PModel>(*directory_ / repo::folderName(Repo::kokoro));
    StyleTTS2Phonemizer::GraphemeToPhoneme g2p = [own](const std::string& word) {
        return (own ? *own : G2PModel::shared()).phonemize(word);
    };
    try {
        StyleTTS2ResourceDownloader::ensureG2PAssets(directory_);
        const fs::path lexiconFolder = StyleTTS2ResourceDownloader::ensureLexiconCache();
        (own ? *own : G2PModel::shared()).ensureModelsAvailable();
        std::set<std::string> allowed;
        for (char32_t c : KestrilSymbols::symbols()) allowed.insert(KestrilSymbols::utf8(c));
        LexiconAssetCache cache;
        cache.ensureLoaded(lexiconFolder, allowed);
        auto lexicons = cache.lexicons();
        const std::size_t entries = lexicons.word.size();
        auto phonemizer = std::make_shared<const StyleTTS2Phonemizer>(std::move(lexicons.word),
                                                                      std::move(lexicons.caseSensitive), g2p);
        logger_.info("Kestril " + kestril::rawValue(variant_) + " ready \u2014 lexicon " + std::to_string(entries) +
                     " entries, compute " + StyleTTS2Manager::computeUnitsName(computeUnits_));
        std::lock_guard lock(mutex_);
        ownG2P_ = own;
        return phonemizer;
    } catch (const std::exception& e) {
        logger_.warning(std::string("English frontend load failed (") + e.what() +
                        "); text synthesis unavailable, use synthesize(ipa:). Detail: " + e.what());
        std::lock_guard lock(mutex_);
        ownG2P_ = own;
        return std::make_shared<const StyleTTS2Phonemizer>(StyleTTS2Phonemizer::Lexicon{},
                                                           StyleTTS2Phonemizer::Lexicon{}, g2p);
    }
}

void KestrilManager::initialize() {
    if (isAvailable()) return;
    auto store = std::make_shared<KestrilModelStore>(variant_, directory_, computeUnits_);
    store->loadIfNeeded();
    auto synthesizer = std::make_shared<const KestrilSynthesizer>(store, variant_);
    {
        std::lock_guard lock(mutex_);
        store_ = store;
        synthesizer_ = synthesizer;
    }
    auto phonemizer = loadFrontEnd();
    std::lock_guard lock(mutex_);
    phonemizer_ = std::move(phonemizer);
}

std::string KestrilManager::phonemize(const std::string& text) const {
    std::shared_ptr<const StyleTTS2Phonemizer> phonemizer;
    {
        std::lock_guard lock(mutex_);
        phonemizer = phonemizer_;
    }
    if (!phonemizer) throw KestrilError::notInitialized();
    try {
        return phonemizer->phonemize(text);
    } catch (const std::exception& e) {
        throw KestrilError::phonemizationFailed(e.what());
    }
}

std::vector<float> KestrilManager::synthesize(const std::string& text, std::uint64_t noiseSeed) {
    return synthesizeIpa(phonemize(text), noiseSeed);
}

std::vector<float> KestrilManager::synthesizeIpa(const std::string& ipa, std::uint64_t noiseSeed) {
    std::shared_ptr<const KestrilSynthesizer> synthesizer;
    {
        std::lock_guard lock(mutex_);
        synthesizer = synthesizer_;
    }
    if (!synthesizer) throw KestrilError::notInitialized();
    const auto chunks = PhonemeChunker::chunk(ipa, KestrilConstants::maxPhonemeChunkChars,
                                              PhonemeChunker::defaultBoundaryPunctuation());
    if (chunks.empty()) throw KestrilError::inputProcessingFailed("no speakable phonemes in input");
    std::vector<float> out;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto ids = KestrilSymbols::intersperse(KestrilSymbols::sequence(chunks[i]));
        if (ids.size() <= 1) continue;
        if (i > 0) out.insert(out.end(), std::size_t(pauseSamples(chunks[i - 1])), 0.0f);
        const auto samples = synthesizer->synthesize(ids, noiseScale_, speed_, noiseSeed + std::uint64_t(i));
        out.insert(out.end(), samples.begin(), samples.end());
    }
    if (out.empty()) throw KestrilError::inputProcessingFailed("synthesis produced no audio");
    return out;
}

int KestrilManager::pauseSamples(const std::string& chunk) {
    // Trailing spaces (general category Zs) and tabs do not count; line breaks do.
    auto scalars = KestrilSymbols::scalars(chunk);
    while (!scalars.empty() && (scalars.back() == U'\t' || u_charType(UChar32(scalars.back())) == U_SPACE_SEPARATOR))
        scalars.pop_back();
    if (scalars.empty()) return 1920;
    switch (scalars.back()) {
        case U'?': return 6720;
        case U'!': return 5760;
        case U'.': return 5280;
        case U';': return 3840;
        case U':': return 3120;
        case U',': return 2160;
        default: return 1920;
    }
}

void KestrilManager::cleanup() {
    std::shared_ptr<KestrilModelStore> store;
    {
        std::lock_guard lock(mutex_);
        store = store_;
    }
    if (store) store->unload();
    std::lock_guard lock(mutex_);
    store_.reset();
    synthesizer_.reset();
    phonemizer_.reset();
    ownG2P_.reset();
}

}  // namespace ostrel
