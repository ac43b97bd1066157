#include "speech/TTS/StyleTTS2/StyleTTS2Manager.hpp"

#include <set>

#include "speech/ModelNames.hpp"
#include "speech/Repo.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/TTS/G2P/G2PModel.hpp"
#include "speech/TTS/G2P/LexiconAssetCache.hpp"
#include "speech/TTS/Shared/PhonemeChunker.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2MelExtractor.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2ModelStore.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Phonemizer.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2ResourceDownloader.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Synthesizer.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2TextCleaner.hpp"

namespace fs = std::filesystem;
namespace ml = platform::ml;

namespace ostrel {

using K = StyleTTS2Constants;

StyleTTS2Manager::StyleTTS2Manager(std::optional<fs::path> directory, ml::ComputeUnits computeUnits)
    : directory_(std::move(directory)), computeUnits_(computeUnits) {}

StyleTTS2Manager::~StyleTTS2Manager() = default;

std::unique_ptr<StyleTTS2Manager> StyleTTS2Manager::downloadAndCreate(std::optional<fs::path> cacheDirectory,
                                                                      ml::ComputeUnits computeUnits) {
    auto manager = std::make_unique<StyleTTS2Manager>(std::move(cacheDirectory), computeUnits);
    manager->initialize();
    return manager;
}

std::string StyleTTS2Manager::computeUnitsName(ml::ComputeUnits units) {
    switch (units) {
        case ml::ComputeUnits::cpuOnly: return "cpuOnly";
        case ml::ComputeUnits::cpuAndGPU: return "cpuAndGPU";
        case ml::ComputeUnits::all: return "all";
        case ml::ComputeUnits::cpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    return "unknown";
}

bool StyleTTS2Manager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return synthesizer_ != nullptr;
}

void StyleTTS2Manager::initialize() {
    if (isAvailable()) return;
    logger_.info(
        "StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML for OOV. Pass IPA "
        "directly via synthesize(ipa:...) when you have a higher-quality phonemizer.");

    auto store = std::make_shared<StyleTTS2ModelStore>(directory_, computeUnits_);
    store->loadIfNeeded();
    {
        std::lock_guard lock(mutex_);
        store_ = store;
    }
    StyleTTS2ResourceDownloader::ensureG2PAssets(directory_);
    const fs::path lexiconFolder = StyleTTS2ResourceDownloader::ensureLexiconCache();

    // The grapheme-to-phoneme files lie where they were fetched: a caller's folder gets a
    // model of its own, the default cache the shared one.
    std::shared_ptr<G2PModel> own;
    if (directory_) own = std::make_shared<G2PModel>(*directory_ / repo::folderName(Repo::kokoro));
    G2PModel& g2p = own ? *own : G2PModel::shared();
    g2p.ensureModelsAvailable();

    std::set<std::string> allowed;
    for (const auto& [symbol, id] : StyleTTS2TextCleaner::dictionary()) allowed.insert(symbol);

    StyleTTS2Phonemizer::GraphemeToPhoneme g2pFunction = [model = own](const std::string& word) {
        return (model ? *model : G2PModel::shared()).phonemize(word);
    };
    std::shared_ptr<const StyleTTS2Phonemizer> phonemizer;
    LexiconAssetCache cache;
    try {
        cache.ensureLoaded(lexiconFolder, allowed);
        auto lexicons = cache.lexicons();
        logger_.info("Loaded Misaki lexicon cache: " + std::to_string(lexicons.word.size()) + " lower entries, " +
                     std::to_string(lexicons.caseSensitive.size()) + " case-sensitive entries");
        phonemizer = std::make_shared<StyleTTS2Phonemizer>(std::move(lexicons.word), std::move(lexicons.caseSensitive),
                                                           g2pFunction);
    } catch (const std::exception& e) {
        logger_.warning(std::string("Lexicon cache load failed (") + e.what() + "); falling back to G2P-only path");
        phonemizer = std::make_shared<StyleTTS2Phonemizer>(StyleTTS2Phonemizer::Lexicon{}, StyleTTS2Phonemizer::Lexicon{},
                                                           g2pFunction);
    }
    auto extractor = std::make_shared<const StyleTTS2MelExtractor>(K::melNFFT, K::melWinLength, K::melHopLength,
                                                                   K::melNMels, K::melFilterSampleRate, K::melLogMean,
                                                                   K::melLogStd, K::melLogEpsilon);
    std::shared_ptr<const StyleTTS2Synthesizer> synthesizer;
    {
        std::lock_guard lock(mutex_);
        synthesizer = std::make_shared<const StyleTTS2Synthesizer>(store, observer_);
        ownG2P_ = own;
        phonemizer_ = phonemizer;
        melExtractor_ = extractor;
        synthesizer_ = synthesizer;
    }
    logger_.info("StyleTTS2 ready (compute units: " + computeUnitsName(computeUnits_) + ")");
}

std::shared_ptr<const StyleTTS2MelExtractor> StyleTTS2Manager::melExtractor() const {
    std::lock_guard lock(mutex_);
    return melExtractor_;
}

std::shared_ptr<const StyleTTS2Synthesizer> StyleTTS2Manager::synthesizer() const {
    std::lock_guard lock(mutex_);
    return synthesizer_;
}

std::vector<float> StyleTTS2Manager::loadReferenceAudio(const fs::path& url) const {
    try {
        return AudioConverter(static_cast<double>(K::sampleRate)).resampleAudioFile(url);
    } catch (const std::exception& e) {
        throw StyleTTS2Error::unsupportedReferenceAudio(e.what());
    }
}

void StyleTTS2Manager::checkReferenceAudio(const fs::path& url) const {
    if (loadReferenceAudio(url).empty())
        throw StyleTTS2Error::unsupportedReferenceAudio("reference audio at " + url.filename().string() + " holds no samples");
}

StyleTTS2Manager::ReferenceMel StyleTTS2Manager::referenceMel(const fs::path& url) const {
    const auto extractor = melExtractor();
    if (!extractor) throw StyleTTS2Error::notInitialized();
    auto r = extractor->compute(loadReferenceAudio(url));
    return {std::move(r.mel), r.frames};
}

StyleTTS2Manager::ReferenceMel StyleTTS2Manager::checkedReferenceMel(const fs::path& url) const {
    auto r = referenceMel(url);
    if (r.frames < 1)
        throw StyleTTS2Error::unsupportedReferenceAudio("reference audio at " + url.filename().string() +
                                                        " yielded 0 mel frames");
    return r;
}

std::string StyleTTS2Manager::phonemize(const std::string& text) const {
    std::shared_ptr<const StyleTTS2Phonemizer> phonemizer;
    {
        std::lock_guard lock(mutex_);
        phonemizer = phonemizer_;
    }
    if (!phonemizer) throw StyleTTS2Error::notInitialized();
    return phonemizer->phonemize(text);
}

std::vector<float> StyleTTS2Manager::synthesizeTokens(const std::vector<std::int32_t>& tokens, const fs::path& url,
                                                      float alpha, float beta, std::uint64_t noiseSeed) {
    if (!melExtractor() || !synthesizer()) throw StyleTTS2Error::notInitialized();
    const auto mel = checkedReferenceMel(url);
    const auto chain = synthesizer();
    if (!chain) throw StyleTTS2Error::notInitialized();
    return chain->synthesize(tokens, mel.mel, mel.frames, alpha, beta, noiseSeed);
}

std::vector<float> StyleTTS2Manager::synthesize(const std::string& text, const fs::path& referenceAudioURL, float alpha,
                                                float beta, std::uint64_t noiseSeed) {
    const std::string ipa = phonemize(text);
    const auto chunks =
        PhonemeChunker::chunk(ipa, K::maxPhonemeChunkChars, PhonemeChunker::defaultBoundaryPunctuation());
    if (chunks.size() < 2)
        return synthesizeTokens(StyleTTS2TextCleaner::encode(ipa, true), referenceAudioURL, alpha, beta, noiseSeed);

    if (!melExtractor()) throw StyleTTS2Error::notInitialized();
    const auto mel = checkedReferenceMel(referenceAudioURL);
    std::vector<float> samples;
    for (const auto& chunk : chunks) {
        const auto tokens = StyleTTS2TextCleaner::encode(chunk, true);
        const auto chain = synthesizer();  // read afresh: a cleanup stops the next chunk
        if (!chain) throw StyleTTS2Error::notInitialized();
        const auto part = chain->synthesize(tokens, mel.mel, mel.frames, alpha, beta, noiseSeed);
        samples.insert(samples.end(), part.begin(), part.end());
    }
    return samples;
}

std::vector<float> StyleTTS2Manager::synthesizeIpa(const std::string& ipa, const fs::path& referenceAudioURL,
                                                   float alpha, float beta, std::uint64_t noiseSeed) {
    return synthesizeTokens(StyleTTS2TextCleaner::encode(ipa, true), referenceAudioURL, alpha, beta, noiseSeed);
}

std::vector<float> StyleTTS2Manager::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                const fs::path& referenceAudioURL, float alpha, float beta,
                                                std::uint64_t noiseSeed) {
    return synthesizeTokens(tokenIds, referenceAudioURL, alpha, beta, noiseSeed);
}

std::vector<float> StyleTTS2Manager::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                const std::vector<float>& referenceMel, int referenceMelFrames,
                                                float alpha, float beta, std::uint64_t noiseSeed) {
    const auto chain = synthesizer();
    if (!chain) throw StyleTTS2Error::notInitialized();
    return chain->synthesize(tokenIds, referenceMel, referenceMelFrames, alpha, beta, noiseSeed);
}

void StyleTTS2Manager::setStageObserver(StyleTTS2Synthesizer::StageObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void StyleTTS2Manager::cleanup() {
    std::shared_ptr<StyleTTS2ModelStore> store;
    {
        std::lock_guard lock(mutex_);
        store = std::move(store_);
        store_.reset();
        phonemizer_.reset();
        melExtractor_.reset();
        synthesizer_.reset();
    }
    if (store) store->unload();
}

}  // namespace ostrel
