// Settling overlapping replacements, assembling the text, and the evidence of each candidate.
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel {

using R = VocabularyRescorer;

R::PendingReplacementArbitration R::arbitratePendingReplacements(const std::vector<PendingReplacement>& pending,
                                                                  const std::set<int>& occupiedIndices) {
    auto bucket = [](float similarity) { return static_cast<int>(std::round(similarity / 0.05f)); };
    std::vector<PendingReplacement> sorted = pending;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const PendingReplacement& a, const PendingReplacement& b) {
        const int ba = bucket(a.similarity), bb = bucket(b.similarity);
        if (ba != bb) return ba > bb;
        if (a.candidate.spanLength != b.candidate.spanLength) return a.candidate.spanLength < b.candidate.spanLength;
        return a.similarity > b.similarity;
    });
    std::set<int> occupied = occupiedIndices;
    PendingReplacementArbitration out;
    for (auto& p : sorted) {
        const bool clash = std::any_of(p.candidate.spanIndices.begin(), p.candidate.spanIndices.end(),
                                       [&](int i) { return occupied.count(i) > 0; });
        if (clash) continue;
        occupied.insert(p.candidate.spanIndices.begin(), p.candidate.spanIndices.end());
        out.accepted.push_back(std::move(p));
    }
    return out;
}

R::RescoreOutput R::finalizeReplacements(const std::vector<PendingReplacement>& pendingReplacements,
                                         std::vector<WorkingWord>& modifiedWords, std::set<int>& replacedIndices,
                                         std::vector<RescoringResult>& replacements,
                                         CandidateEvidenceCollector* candidateEvidence) {
    const auto arbitration = arbitratePendingReplacements(pendingReplacements, replacedIndices);
    std::set<int> applied;
    for (const auto& p : arbitration.accepted) {
        const auto& span = p.candidate.spanIndices;
        if (!span.empty()) {
            for (std::size_t k = 0; k < span.size(); ++k) {
                const auto at = static_cast<std::size_t>(span[k]);
                if (at < modifiedWords.size()) modifiedWords[at].word = k == 0 ? p.result.replacement : std::string();
                replacedIndices.insert(span[k]);
            }
            replacements.push_back({p.candidate.originalPhrase, p.result.originalScore, p.result.replacement,
                                    p.result.boostedVocabScore, true, p.result.reason});
        }
        if (p.candidateID) applied.insert(*p.candidateID);
    }
    if (candidateEvidence) reconcileLegacyOutcomes(candidateEvidence->candidates, applied);
    RescoreOutput out;
    for (const auto& w : modifiedWords) {
        if (w.word.empty()) continue;
        if (!out.text.empty()) out.text += ' ';
        out.text += w.word;
    }
    out.replacements = replacements;
    out.wasModified = !replacements.empty();
    return out;
}

std::string R::nonNumericComparisonReason(const std::string& legacyReason, bool comparisonWasPerformed,
                                          bool comparisonPassed) {
    if (legacyReason.find(" > ") == std::string::npos && legacyReason.find(" <= ") == std::string::npos)
        return legacyReason;
    if (!comparisonWasPerformed) return "CTC comparison unavailable: required finite score evidence was missing";
    return std::string("CTC comparison ") + (comparisonPassed ? "passed" : "rejected") +
           ": one or more finite diagnostic scores were unavailable";
}

std::optional<int> R::recordCandidateEvidence(const CTCMatchCandidate& candidate, const CTCMatchResult& result,
                                              CandidateEvidenceCollector* collector) {
    if (!collector) return std::nullopt;
    const int id = static_cast<int>(collector->candidates.size());
    IndexRange wordRange{0, 0};
    const auto& span = candidate.spanIndices;
    if (!span.empty()) {
        bool run = true;
        for (std::size_t k = 1; k < span.size(); ++k) run = run && span[k] == span[k - 1] + 1;
        if (run) wordRange = {span.front(), span.back() + 1};
    }
    std::optional<IndexRange> utf8;
    if (wordRange.upper > wordRange.lower &&
        collector->baseWordUTF8Ranges.size() >= static_cast<std::size_t>(wordRange.upper)) {
        bool all = true;
        for (int k = wordRange.lower; k < wordRange.upper; ++k)
            all = all && collector->baseWordUTF8Ranges[static_cast<std::size_t>(k)].has_value();
        if (all) {
            const IndexRange bytes{collector->baseWordUTF8Ranges[static_cast<std::size_t>(wordRange.lower)]->lower,
                                   collector->baseWordUTF8Ranges[static_cast<std::size_t>(wordRange.upper - 1)]->upper};
            const auto text = substring(collector->baseText, bytes);
            if (text && normalizeForSimilarity(*text) == normalizeForSimilarity(candidate.originalPhrase)) utf8 = bytes;
        }
    }
    auto finite = [](const std::optional<float>& v) -> std::optional<float> {
        if (v && std::isfinite(*v)) return v;
        return std::nullopt;
    };
    CandidateEvidence e;
    e.candidateID = id;
    e.origin = candidate.origin;
    e.basePhrase = candidate.originalPhrase;
    e.canonicalTerm = candidate.vocabTerm;
    e.matchedAlias = candidate.matchedAlias;
    e.similarity = candidate.similarity;
    e.rawVocabularyCTCScore = finite(result.rawVocabularyCTCScore);
    e.rawOriginalCTCScore = finite(result.rawOriginalCTCScore);
    e.effectiveBoost = finite(result.effectiveBoost);
    e.wordRange = wordRange;
    e.tokenRange = candidate.tokenRange;
    e.baseTextUTF8Range = utf8;
    if (result.comparisonWasPerformed) {
        e.comparisonPassed = result.shouldReplace;
        e.legacyOutcome = result.shouldReplace ? LegacyApplicationOutcome::applied
                                               : LegacyApplicationOutcome::rejectedByComparison;
    } else {
        e.comparisonPassed = false;
        e.legacyOutcome = LegacyApplicationOutcome::unavailableEvidence;
    }
    const bool missing = !e.rawVocabularyCTCScore || !e.rawOriginalCTCScore || !e.effectiveBoost;
    e.reason = missing ? nonNumericComparisonReason(result.reason, result.comparisonWasPerformed, e.comparisonPassed)
                       : result.reason;
    if (std::isfinite(candidate.spanStartTime)) e.startTime = candidate.spanStartTime;
    if (std::isfinite(candidate.spanEndTime)) e.endTime = candidate.spanEndTime;
    collector->candidates.push_back(std::move(e));
    return id;
}

void R::reconcileLegacyOutcomes(std::vector<CandidateEvidence>& candidates, const std::set<int>& appliedCandidateIDs) {
    for (auto& c : candidates)
        if (c.comparisonPassed)
            c.legacyOutcome = appliedCandidateIDs.count(c.candidateID) ? LegacyApplicationOutcome::applied
                                                                        : LegacyApplicationOutcome::supersededByOverlap;
}

}  // namespace ostrel
