#include "speech/TTS/KokoroAne/Pipeline/KokoroAneModelStore.hpp"

#include <chrono>
#include <cstdio>

#include "platform/ml/Model.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneResourceDownloader.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinG2P.hpp"
#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

namespace fs = std::filesystem;

namespace ostrel {

namespace {
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}
}  // namespace

KokoroAneModelStore::KokoroAneModelStore(std::optional<fs::path> directory, KokoroAneComputeUnits computeUnits,
                                         KokoroAneVariant variant, ModelLoadFunction loader)
    : directory_(std::move(directory)),
      computeUnits_(computeUnits),
      variant_(variant),
      loader_(loader ? std::move(loader) : ModelLoadFunction([](const fs::path& folder, const ModelConfiguration& c) {
          return platform::ml::Model::load(folder, c);
      })) {}

void KokoroAneModelStore::loadIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (!models_.empty()) return;
    }
    const fs::path repo = KokoroAneResourceDownloader::ensureModels(variant_, directory_);
    logger_.info("Loading 7 KokoroAne CoreML models from " + repo.string() + "...");
    const auto start = std::chrono::steady_clock::now();
    std::map<KokoroAneStage, std::shared_ptr<platform::ml::Model>> loaded;
    for (auto stage : kokoro_ane_stage::allCases) {
        const std::string bundle = kokoro_ane_stage::bundleName(stage);
        const fs::path location = repo / bundle;
        std::error_code ec;
        if (!fs::exists(location, ec)) throw KokoroAneError::modelNotLoaded(bundle);
        ModelConfiguration configuration;
        configuration.computeUnits = computeUnits_.forStage(stage);
        configuration.allowLowPrecisionAccumulationOnGPU = true;
        const auto before = std::chrono::steady_clock::now();
        loaded[stage] = loader_(location, configuration);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
        logger_.info("  loaded " + bundle + " in " + fixed(ms, 0) + " ms");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger_.info("All 7 KokoroAne models loaded in " + fixed(seconds, 2) + "s");
    auto vocab = std::make_shared<const KokoroAneVocab>(KokoroAneVocab::load(repo / "vocab.json"));
    logger_.info("Loaded vocab (" + std::to_string(vocab->map.size()) + " entries)");
    {
        std::lock_guard lock(mutex_);
        models_ = std::move(loaded);
        vocab_ = std::move(vocab);
        repoDirectory_ = repo;
    }
    voicePack(kokoro_ane_variant::defaultVoice(variant_));
}

std::shared_ptr<platform::ml::Model> KokoroAneModelStore::model(KokoroAneStage stage) const {
    std::lock_guard lock(mutex_);
    const auto it = models_.find(stage);
    if (it == models_.end()) throw KokoroAneError::modelNotLoaded(kokoro_ane_stage::bundleName(stage));
    return it->second;
}

std::shared_ptr<const KokoroAneVocab> KokoroAneModelStore::vocabulary() const {
    std::lock_guard lock(mutex_);
    if (!vocab_) throw KokoroAneError::modelNotLoaded("vocab.json");
    return vocab_;
}

bool KokoroAneModelStore::isLoaded() const {
    std::lock_guard lock(mutex_);
    return models_.size() == kokoro_ane_stage::allCases.size() && vocab_ != nullptr;
}

std::optional<fs::path> KokoroAneModelStore::repoDirectory() const {
    std::lock_guard lock(mutex_);
    return repoDirectory_;
}

KokoroAneModelStore::VoicePackPtr KokoroAneModelStore::voicePack(const std::string& name) {
    fs::path repo;
    {
        std::lock_guard lock(mutex_);
        if (const auto it = voicePacks_.find(name); it != voicePacks_.end()) return it->second;
        if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("voice pack (repo not initialized)");
        repo = *repoDirectory_;
    }
    const fs::path file = KokoroAneResourceDownloader::ensureVoicePack(name, repo, variant_);
    auto pack = std::make_shared<const KokoroAneVoicePack>(KokoroAneVoicePack::load(file));
    {
        std::lock_guard lock(mutex_);
        voicePacks_[name] = pack;
    }
    logger_.info("Loaded voice pack '" + name + "'");
    return pack;
}

std::shared_ptr<const MandarinG2P> KokoroAneModelStore::mandarinG2PPipeline() {
    fs::path repo;
    MandarinCustomLexicon lexicon;
    {
        std::lock_guard lock(mutex_);
        if (mandarinG2P_) return mandarinG2P_;
        if (variant_ != KokoroAneVariant::mandarin)
            throw KokoroAneError::inputProcessingFailed("Mandarin G2P requested on a non-mandarin store");
        if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("Mandarin G2P (repo not initialized)");
        repo = *repoDirectory_;
    }
    const fs::path dictFolder = KokoroAneResourceDownloader::ensureMandarinG2P(repo);
    auto singles = MandarinPinyinDict::parseSingles(mandarin_text::readWholeFile(dictFolder / "pinyin_single.bin"));
    auto phrases = MandarinPinyinDict::parsePhrases(mandarin_text::readWholeFile(dictFolder / "pinyin_phrases.bin"));
    MandarinPinyinDict dict(std::move(phrases), std::move(singles));
    const auto phraseCount = dict.phrases().size();
    const auto singleCount = dict.singles().size();

    std::shared_ptr<const MandarinJiebaHmm> hmm;
    if (const auto folder = KokoroAneResourceDownloader::ensureMandarinJiebaHmm(repo)) {
        try {
            auto tables = MandarinJiebaHmmTables::load(*folder);
            const auto rows = tables.emit().size();
            hmm = std::make_shared<const MandarinJiebaHmm>(std::move(tables));
            logger_.info("Loaded jieba HMM tables (emit chars=" + std::to_string(rows) + ")");
        } catch (const std::exception& e) {
            logger_.warning(std::string("Jieba HMM tables failed to parse (") + e.what() +
                            "); HMM segmentation disabled.");
        }
    }
    auto g2pw = loadG2pwIfAvailable(repo);
    const bool withG2pw = g2pw != nullptr;

    auto pipeline = std::make_shared<MandarinG2P>(std::move(dict), hmm, std::move(g2pw));
    std::shared_ptr<const MandarinG2P> result;
    {
        std::lock_guard lock(mutex_);
        if (mandarinG2P_) return mandarinG2P_;  // an overlapping first build finished first
        pipeline->setCustomLexicon(mandarinCustomLexicon_);
        mandarinG2P_ = pipeline;
        result = mandarinG2P_;
    }
    logger_.info("Loaded Mandarin G2P (phrases=" + std::to_string(phraseCount) + ", singles=" +
                 std::to_string(singleCount) + ", jieba=" + (hmm ? "true" : "false") +
                 ", g2pw=" + (withG2pw ? "on" : "off") + ")");
    return result;
}

std::shared_ptr<const MandarinG2pwModel> KokoroAneModelStore::loadG2pwIfAvailable(const fs::path& repo) const {
    const auto folder = KokoroAneResourceDownloader::ensureMandarinG2pw(repo);
    if (!folder) return nullptr;
    try {
        auto tokenizer = MandarinBertTokenizer::load(*folder / "vocab.txt");
        auto catalog = MandarinPolyphoneCatalog::load(*folder / "POLYPHONIC_CHARS.txt");
        ModelConfiguration configuration;
        configuration.computeUnits = platform::ml::ComputeUnits::cpuAndNeuralEngine;
        auto model = loader_(*folder / "g2pw.mlmodelc", configuration);
        return std::make_shared<const MandarinG2pwModel>(std::move(model), std::move(tokenizer), std::move(catalog),
                                                         MandarinBertTokenizer::defaultMaxLength);
    } catch (const platform::Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        logger_.info(std::string("g2pW load failed (") + e.what() + ") \u2014 Mandarin G2P will run dict-only");
        return nullptr;
    }
}

void KokoroAneModelStore::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    std::lock_guard lock(mutex_);
    mandarinCustomLexicon_ = std::move(lexicon);
    if (mandarinG2P_) {
        // The pipeline is shared with callers that hold it; they keep the one they have, and
        // later calls get a copy carrying the new lexicon (the copy shares the loaded tables).
        auto updated = std::make_shared<MandarinG2P>(*mandarinG2P_);
        updated->setCustomLexicon(mandarinCustomLexicon_);
        mandarinG2P_ = std::move(updated);
    }
}

void KokoroAneModelStore::cleanup() {
    std::lock_guard lock(mutex_);
    models_.clear();
    voicePacks_.clear();
    vocab_.reset();
    repoDirectory_.reset();
    mandarinG2P_.reset();
}

}  // namespace ostrel
