#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"

#include <cmath>

#include "platform/Environment.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"

namespace ostrel {

using C = ContextBiasingConstants;

VocabularyRescorer::Config VocabularyRescorer::Config::defaults(const platform::Environment& e) {
    return {C::defaultUseAdaptiveThresholds,
            C::defaultReferenceTokenCount,
            C::defaultShortTermCbwTaperPivot(e),
            C::defaultShortTermCbwTaperExponent(e),
            C::defaultSpotterRescueMinSimilarity(e),
            C::defaultSpotterRescueMultiWordMinSimilarity(e),
            C::defaultSpotterRescueEnabled(e)};
}

VocabularyRescorer::Config VocabularyRescorer::Config::itnDefaults(const platform::Environment& e) {
    return {true, 3, C::defaultShortTermCbwTaperPivot(e), C::defaultShortTermCbwTaperExponent(e), 0.3f, 0.5f,
            C::defaultSpotterRescueEnabled(e)};
}

const VocabularyRescorer::Config& VocabularyRescorer::Config::defaultConfig() {
    static const Config config = defaults(platform::Environment::process());
    return config;
}

float VocabularyRescorer::Config::adaptiveCbw(float baseCbw, int tokenCount) const {
    if (!useAdaptiveThresholds) return baseCbw;
    if (shortTermCbwTaperPivot >= 2 && tokenCount < shortTermCbwTaperPivot)
        return baseCbw * std::pow(static_cast<float>(std::max(tokenCount, 1)) / static_cast<float>(shortTermCbwTaperPivot),
                                  shortTermCbwTaperExponent);
    if (tokenCount > referenceTokenCount)
        return baseCbw *
               (1.0f + 0.3f * std::log2(static_cast<float>(tokenCount) / static_cast<float>(referenceTokenCount)));
    return baseCbw;
}

std::string VocabularyRescorer::rawValue(CandidateOrigin origin) {
    switch (origin) {
        case CandidateOrigin::wordCentric: return "wordCentric";
        case CandidateOrigin::termCentricSingleWord: return "termCentricSingleWord";
        case CandidateOrigin::termCentricMultiWord: return "termCentricMultiWord";
        case CandidateOrigin::spotterRescue: return "spotterRescue";
    }
    return "wordCentric";
}

std::optional<VocabularyRescorer::CandidateOrigin> VocabularyRescorer::candidateOrigin(const std::string& raw) {
    for (auto o : {CandidateOrigin::wordCentric, CandidateOrigin::termCentricSingleWord,
                   CandidateOrigin::termCentricMultiWord, CandidateOrigin::spotterRescue})
        if (rawValue(o) == raw) return o;
    return std::nullopt;
}

std::string VocabularyRescorer::rawValue(LegacyApplicationOutcome outcome) {
    switch (outcome) {
        case LegacyApplicationOutcome::applied: return "applied";
        case LegacyApplicationOutcome::rejectedByComparison: return "rejectedByComparison";
        case LegacyApplicationOutcome::unavailableEvidence: return "unavailableEvidence";
        case LegacyApplicationOutcome::supersededByOverlap: return "supersededByOverlap";
    }
    return "applied";
}

std::optional<VocabularyRescorer::LegacyApplicationOutcome> VocabularyRescorer::legacyApplicationOutcome(
    const std::string& raw) {
    for (auto o : {LegacyApplicationOutcome::applied, LegacyApplicationOutcome::rejectedByComparison,
                   LegacyApplicationOutcome::unavailableEvidence, LegacyApplicationOutcome::supersededByOverlap})
        if (rawValue(o) == raw) return o;
    return std::nullopt;
}

VocabularyRescorer::VocabularyRescorer(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                                       std::shared_ptr<const CtcTokenizer> tokenizer, Config config)
    : spotter_(std::move(spotter)),
      vocabulary_(std::move(vocabulary)),
      ctcTokenizer_(std::move(tokenizer)),
      config_(config) {}

VocabularyRescorer VocabularyRescorer::create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                                              Config config,
                                              const std::optional<std::filesystem::path>& ctcModelDirectory) {
    auto tokenizer = ctcModelDirectory ? CtcTokenizer::load(*ctcModelDirectory) : CtcTokenizer::load();
    return VocabularyRescorer(std::move(spotter), std::move(vocabulary), std::move(tokenizer), config);
}

}  // namespace ostrel
