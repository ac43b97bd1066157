#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/ASRTypes.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcKeywordSpotter.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace platform {
class Environment;
}

namespace ostrel {

class CtcTokenizer;

// Writes custom-vocabulary terms over similar-sounding transcript words when a constrained CTC
// score of the auxiliary model favours the term. Immutable once made.
class VocabularyRescorer {
public:
    // A half-open range of indices [lower, upper).
    struct IndexRange {
        int lower = 0;
        int upper = 0;
        bool operator==(const IndexRange&) const = default;
    };

    struct Config {
        bool useAdaptiveThresholds = true;
        int referenceTokenCount = 3;
        std::int64_t shortTermCbwTaperPivot = 1;
        float shortTermCbwTaperExponent = 2.0f;
        float spotterRescueMinSimilarity = 0.0f;
        float spotterRescueMultiWordMinSimilarity = 0.0f;
        bool spotterRescueEnabled = true;

        // The presets as the given environment makes them.
        static Config defaults(const platform::Environment& environment);
        static Config itnDefaults(const platform::Environment& environment);
        // The presets of the process, read from its environment once.
        static const Config& defaultConfig();

        // The weight added to a term's constrained score for a term form of `tokenCount` tokens.
        float adaptiveCbw(float baseCbw, int tokenCount) const;
    };

    struct NormalizedForm {
        std::string normalized;
        int wordCount = 0;
        std::optional<std::string> matchedAlias;
        bool operator==(const NormalizedForm&) const = default;
    };

    struct WordTiming {
        std::string word;
        double startTime = 0;
        double endTime = 0;
        std::optional<IndexRange> tokenRange;
        bool operator==(const WordTiming&) const = default;
    };

    enum class CandidateOrigin { wordCentric, termCentricSingleWord, termCentricMultiWord, spotterRescue };
    enum class LegacyApplicationOutcome { applied, rejectedByComparison, unavailableEvidence, supersededByOverlap };
    static std::string rawValue(CandidateOrigin origin);
    static std::optional<CandidateOrigin> candidateOrigin(const std::string& raw);
    static std::string rawValue(LegacyApplicationOutcome outcome);
    static std::optional<LegacyApplicationOutcome> legacyApplicationOutcome(const std::string& raw);

    struct CTCMatchCandidate {
        CandidateOrigin origin = CandidateOrigin::termCentricSingleWord;
        std::string originalPhrase;
        std::string vocabTerm;
        std::optional<std::string> matchedAlias;
        std::vector<std::int64_t> vocabTokens;
        float similarity = 0;
        int spanLength = 1;
        std::vector<int> spanIndices;
        std::optional<IndexRange> tokenRange;
        double spanStartTime = 0;
        double spanEndTime = 0;
    };

    struct CTCMatchResult {
        bool shouldReplace = false;
        bool comparisonWasPerformed = false;
        float originalScore = 0;
        float boostedVocabScore = 0;
        std::optional<float> rawVocabularyCTCScore;
        std::optional<float> rawOriginalCTCScore;
        std::optional<float> effectiveBoost;
        std::string replacement;
        std::string reason;
    };

    struct PendingReplacement {
        std::optional<int> candidateID;
        CTCMatchCandidate candidate;
        CTCMatchResult result;
        float similarity = 0;
    };

    struct RescoringResult {
        std::string originalWord;
        float originalScore = 0;
        std::optional<std::string> replacementWord;
        std::optional<float> replacementScore;
        bool shouldReplace = false;
        std::string reason;
    };

    struct RescoreOutput {
        std::string text;
        std::vector<RescoringResult> replacements;
        bool wasModified = false;
        std::vector<std::string> detectedTerms;
    };

    struct CandidateEvidence {
        int candidateID = 0;
        CandidateOrigin origin = CandidateOrigin::termCentricSingleWord;
        std::string basePhrase;
        std::string canonicalTerm;
        std::optional<std::string> matchedAlias;
        float similarity = 0;
        std::optional<float> rawVocabularyCTCScore;
        std::optional<float> rawOriginalCTCScore;
        std::optional<float> effectiveBoost;
        IndexRange wordRange;
        std::optional<IndexRange> tokenRange;
        std::optional<IndexRange> baseTextUTF8Range;
        std::optional<double> startTime;
        std::optional<double> endTime;
        bool comparisonPassed = false;
        LegacyApplicationOutcome legacyOutcome = LegacyApplicationOutcome::rejectedByComparison;
        std::string reason;
        bool operator==(const CandidateEvidence&) const = default;
    };

    struct CandidateEvidenceOutput {
        std::string baseText;
        std::vector<std::string> baseWords;
        std::vector<CandidateEvidence> candidates;
        bool operator==(const CandidateEvidenceOutput&) const = default;
    };

    struct CandidateEvidenceCollector {
        std::string baseText;
        std::vector<std::string> baseWords;
        std::vector<std::optional<IndexRange>> baseWordUTF8Ranges;
        std::vector<CandidateEvidence> candidates;
    };

    // One entry of the working word list.
    struct WorkingWord {
        std::string word;
        double startTime = 0;
        double endTime = 0;
    };

    struct PendingReplacementArbitration {
        std::vector<PendingReplacement> accepted;
    };

    // Loads the tokenizer from `ctcModelDirectory` (default: the 110M model folder).
    static VocabularyRescorer create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary, Config config,
                                     const std::optional<std::filesystem::path>& ctcModelDirectory);

    const CustomVocabularyContext& vocabulary() const noexcept { return vocabulary_; }
    const Config& config() const noexcept { return config_; }
    const CtcKeywordSpotter& spotter() const noexcept { return spotter_; }
    static constexpr bool useBKTree = false;
    static constexpr int bkTreeMaxDistance = 3;

    // Text utilities.
    static std::string normalizeForSimilarity(const std::string& text);
    static float stringSimilarity(const std::string& a, const std::string& b);
    static std::string preserveCapitalization(const std::string& original, const std::string& replacement);
    static std::vector<NormalizedForm> normalizedForms(const std::string& canonicalTerm,
                                                       const std::vector<std::string>& aliases);
    std::vector<NormalizedForm> buildNormalizedForms(const CustomVocabularyTerm& term) const;
    std::set<std::string> buildVocabularyNormalizedSet() const;
    static std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokenTimings);
    static std::vector<std::optional<IndexRange>> alignBaseWordsToUTF8Ranges(const std::string& baseText,
                                                                             const std::vector<std::string>& baseWords);
    static std::optional<std::string> substring(const std::string& text, IndexRange utf8Range);

    // Constrained evaluation and acceptance rules.
    CTCMatchResult evaluateCTCMatch(const CTCMatchCandidate& candidate, const CtcKeywordSpotter::LogProbs& logProbs,
                                    double frameDuration, float cbw, double marginSeconds) const;
    static float checkLengthRatioRules(const std::string& normalizedWord, const std::string& vocabTerm,
                                       float currentSimilarity, float minSimilarity);
    struct StopwordDecision {
        bool shouldSkip = false;
        float adjustedMinSimilarity = 0;
    };
    static StopwordDecision checkStopwordRules(const std::string& normalizedWord, int spanLength,
                                               const std::vector<std::string>& spanWords, const std::string& vocabTerm,
                                               float currentSimilarity);
    static const std::set<std::string>& stopwords();
    static const std::set<std::string>& multiWordStopwords();

    // Passes.
    RescoreOutput ctcTokenRescore(const std::string& transcript, const std::vector<TokenTiming>& tokenTimings,
                                  const CtcKeywordSpotter::LogProbs& logProbs, double frameDuration, float cbw,
                                  double marginSeconds, float minSimilarity) const;
    CandidateEvidenceOutput ctcTokenEvaluateCandidates(const std::string& transcript,
                                                       const std::vector<TokenTiming>& tokenTimings,
                                                       const CtcKeywordSpotter::LogProbs& logProbs, double frameDuration,
                                                       float cbw, double marginSeconds, float minSimilarity) const;
    RescoreOutput rescoreWithConstrainedCTCTermCentric(const std::string& transcript,
                                                       const std::vector<WordTiming>& wordTimings,
                                                       const CtcKeywordSpotter::LogProbs& logProbs, double frameDuration,
                                                       float cbw, double marginSeconds, float minSimilarity,
                                                       CandidateEvidenceCollector* candidateEvidence) const;
    static std::vector<int> wordIndices(const std::vector<WordTiming>& words, double start, double end,
                                        double fallbackRadius);
    struct NearestWord {
        int index = 0;
        double delta = 0;
    };
    static std::optional<NearestWord> nearestWord(const std::vector<WordTiming>& words, double center);
    static std::optional<IndexRange> tokenRange(const std::vector<int>& indices, const std::vector<WordTiming>& words);

    // Arbitration, evidence and text assembly.
    static PendingReplacementArbitration arbitratePendingReplacements(const std::vector<PendingReplacement>& pending,
                                                                      const std::set<int>& occupiedIndices);
    static RescoreOutput finalizeReplacements(const std::vector<PendingReplacement>& pendingReplacements,
                                              std::vector<WorkingWord>& modifiedWords, std::set<int>& replacedIndices,
                                              std::vector<RescoringResult>& replacements,
                                              CandidateEvidenceCollector* candidateEvidence);
    static std::optional<int> recordCandidateEvidence(const CTCMatchCandidate& candidate, const CTCMatchResult& result,
                                                      CandidateEvidenceCollector* candidateEvidence);
    static std::string nonNumericComparisonReason(const std::string& legacyReason, bool comparisonWasPerformed,
                                                  bool comparisonPassed);
    static void reconcileLegacyOutcomes(std::vector<CandidateEvidence>& candidates, const std::set<int>& appliedCandidateIDs);

private:
    VocabularyRescorer(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                       std::shared_ptr<const CtcTokenizer> tokenizer, Config config);

    void collectSpotterAnchoredCandidates(const std::vector<WordTiming>& wordTimings,
                                          const CtcKeywordSpotter::LogProbs& logProbs, double frameDuration, float cbw,
                                          double marginSeconds, const std::set<std::string>& vocabularyNormalizedSet,
                                          std::vector<PendingReplacement>& pendingReplacements,
                                          CandidateEvidenceCollector* candidateEvidence) const;
    // Builds, compares and records one candidate; a winner joins the pending list.
    void examine(CTCMatchCandidate candidate, const CtcKeywordSpotter::LogProbs& logProbs, double frameDuration,
                 float cbw, double marginSeconds, std::vector<PendingReplacement>& pending,
                 CandidateEvidenceCollector* candidateEvidence) const;

    AppLogger logger_{"VocabularyRescorer"};
    CtcKeywordSpotter spotter_;
    CustomVocabularyContext vocabulary_;
    std::shared_ptr<const CtcTokenizer> ctcTokenizer_;
    Config config_;
};

// A token that starts a word: it begins with "▁" or a blank.
bool isWordBoundary(const std::string& token);
// The token without that one leading character.
std::string stripWordBoundaryPrefix(const std::string& token);

}  // namespace ostrel
