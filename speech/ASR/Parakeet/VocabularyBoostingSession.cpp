#include "speech/ASR/Parakeet/VocabularyBoostingSession.hpp"

#include <algorithm>
#include <set>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

const VocabularyRescorer::Config& VocabularyBoostingSession::itnDefaultConfig() {
    static const VocabularyRescorer::Config config = VocabularyRescorer::Config::itnDefaults(platform::Environment::process());
    return config;
}

VocabularyBoostingSession::VocabularyBoostingSession(const CustomVocabularyContext& vocabulary,
                                                     const CtcModels& ctcModels,
                                                     const std::optional<VocabularyRescorer::Config>& config,
                                                     const std::optional<std::filesystem::path>& ctcModelDirectory) {
    const auto folder = ctcModelDirectory.value_or(CtcModels::defaultCacheDirectory(ctcModels.variant));
    const bool allTokenised = std::all_of(vocabulary.terms.begin(), vocabulary.terms.end(),
                                          [](const auto& t) { return t.ctcTokenIds && !t.ctcTokenIds->empty(); });
    std::vector<CustomVocabularyTerm> kept;
    if (allTokenised) {
        kept = vocabulary.terms;
    } else {
        const auto tokenizer = CtcTokenizer::load(folder);
        int tokenised = 0;
        std::vector<std::string> dropped;
        for (const auto& term : vocabulary.terms) {
            if (term.ctcTokenIds && !term.ctcTokenIds->empty()) {
                kept.push_back(term);
                continue;
            }
            auto ids = tokenizer->encode(term.text);
            if (ids.empty()) {
                dropped.push_back(term.text);
                continue;
            }
            kept.emplace_back(term.text, term.weight, term.aliases, term.tokenIds, std::move(ids), term.minSimilarity);
            ++tokenised;
        }
        logger_.info("Tokenized " + std::to_string(tokenised) + " vocabulary term(s) with the CTC tokenizer");
        for (const auto& text : dropped) logger_.warning("Vocabulary term '" + text + "' produced no CTC tokens; dropped");
    }
    if (kept.empty()) logger_.warning("Vocabulary boosting configured with no usable terms; rescoring will be a no-op");
    vocabulary_ = vocabulary;
    vocabulary_.terms = std::move(kept);
    spotter_.emplace(ctcModels, static_cast<int>(ctcModels.vocabulary.size()));
    vocabSizeConfig_ = ContextBiasingConstants::rescorerConfig(static_cast<int>(vocabulary_.terms.size()));
    rescorer_.emplace(VocabularyRescorer::create(*spotter_, vocabulary_,
                                                 config.value_or(VocabularyRescorer::Config::defaultConfig()), folder));
}

std::optional<VocabularyRescorer::RescoreOutput> VocabularyBoostingSession::rescore(
    const std::string& text, const std::vector<TokenTiming>& tokenTimings, const std::vector<float>& audioSamples) const {
    if (tokenTimings.empty() || audioSamples.empty()) return std::nullopt;
    CtcKeywordSpotter::SpotKeywordsResult spot;
    try {
        spot = spotter_->spotKeywordsWithLogProbs(audioSamples, vocabulary_);
    } catch (const std::exception& e) {
        logger_.warning(std::string("Vocabulary rescoring failed: ") + e.what());
        return std::nullopt;
    }
    if (spot.logProbs.empty()) {
        logger_.debug("Vocabulary rescoring skipped: no log probs from CTC");
        return std::nullopt;
    }
    const auto words = VocabularyRescorer::buildWordTimings(tokenTimings);
    auto run = rescorer_->rescoreWithConstrainedCTCTermCentric(
        text, words, spot.logProbs, spot.frameDuration, vocabSizeConfig_.cbw, 0.5,
        std::max(vocabulary_.minSimilarity, vocabSizeConfig_.minSimilarity), nullptr);

    auto detections = spot.detections;
    std::stable_sort(detections.begin(), detections.end(),
                     [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    std::vector<std::string> detected;
    std::set<std::string> seen;
    for (const auto& d : detections)
        if (seen.insert(StringUtils::lowercased(d.term.text)).second) detected.push_back(d.term.text);

    if (run.wasModified) {
        logger_.info("Vocabulary rescoring applied " + std::to_string(run.replacements.size()) + " replacement(s)");
        for (const auto& r : run.replacements)
            if (r.shouldReplace)
                logger_.debug("  '" + r.originalWord + "' \u2192 '" + r.replacementWord.value_or("") + "'");
        run.detectedTerms = detected;
        return run;
    }
    if (!detected.empty()) return VocabularyRescorer::RescoreOutput{text, run.replacements, false, detected};
    return std::nullopt;
}

}  // namespace ostrel
