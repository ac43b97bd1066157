// The rescoring passes: term-centric over the transcript, then anchored on the spotter's hits.
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"

#include <algorithm>
#include <cmath>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

using R = VocabularyRescorer;

namespace {

std::size_t characterCount(const std::string& text) { return StringUtils::characters(text).size(); }

const std::vector<std::int64_t>* ctcTokens(const CustomVocabularyTerm& term) {
    const auto& ids = term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
    if (!ids || ids->empty()) return nullptr;
    return &*ids;
}

std::string joinedWords(const std::vector<R::WordTiming>& words, int first, int count) {
    std::string out;
    for (int k = first; k < first + count; ++k) out += (k > first ? " " : "") + words[static_cast<std::size_t>(k)].word;
    return out;
}

struct Best {
    float similarity = 0;
    std::optional<std::string> alias;
    bool found = false;
};

Best bestForm(const std::vector<R::NormalizedForm>& forms, const std::string& text) {
    Best best;
    for (const auto& f : forms) {
        const float s = R::stringSimilarity(text, f.normalized);
        if (s > best.similarity) best = {s, f.matchedAlias, true};
    }
    return best;
}

float raised(float threshold, float to) { return threshold <= to ? to : threshold; }

}  // namespace

std::optional<R::IndexRange> R::tokenRange(const std::vector<int>& indices, const std::vector<WordTiming>& words) {
    if (indices.empty()) return std::nullopt;
    for (const int i : indices)
        if (i < 0 || static_cast<std::size_t>(i) >= words.size()) return std::nullopt;
    const auto& first = words[static_cast<std::size_t>(indices[0])].tokenRange;
    if (!first) return std::nullopt;
    int upper = first->upper;
    for (std::size_t k = 1; k < indices.size(); ++k) {
        if (indices[k] != indices[k - 1] + 1) return std::nullopt;
        const auto& r = words[static_cast<std::size_t>(indices[k])].tokenRange;
        if (!r || r->lower != upper) return std::nullopt;
        upper = r->upper;
    }
    return IndexRange{first->lower, upper};
}

std::optional<R::NearestWord> R::nearestWord(const std::vector<WordTiming>& words, double center) {
    std::optional<NearestWord> best;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const double delta = std::abs((words[k].startTime + words[k].endTime) / 2 - center);
        if (!best || delta < best->delta) best = NearestWord{static_cast<int>(k), delta};
    }
    return best;
}

std::vector<int> R::wordIndices(const std::vector<WordTiming>& words, double start, double end, double fallbackRadius) {
    if (words.empty() || !(start < end)) return {};
    std::vector<int> taken;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k].endTime < start) continue;
        if (words[k].startTime > end) break;
        taken.push_back(static_cast<int>(k));
    }
    if (!taken.empty()) {
        std::vector<int> run{taken[0]};
        for (std::size_t k = 1; k < taken.size() && taken[k] == run.back() + 1; ++k) run.push_back(taken[k]);
        return run;
    }
    const auto nearest = nearestWord(words, (start + end) / 2);
    if (nearest && nearest->delta <= fallbackRadius) return {nearest->index};
    return {};
}

void R::examine(CTCMatchCandidate candidate, const CtcKeywordSpotter::LogProbs& logProbs, double frameDuration, float cbw,
                double marginSeconds, std::vector<PendingReplacement>& pending,
                CandidateEvidenceCollector* candidateEvidence) const {
    const CTCMatchResult result = evaluateCTCMatch(candidate, logProbs, frameDuration, cbw, marginSeconds);
    const auto id = recordCandidateEvidence(candidate, result, candidateEvidence);
    if (result.shouldReplace) {
        const float similarity = candidate.similarity;
        pending.push_back({id, std::move(candidate), result, similarity});
    }
}

R::RescoreOutput R::ctcTokenRescore(const std::string& transcript, const std::vector<TokenTiming>& tokenTimings,
                                    const CtcKeywordSpotter::LogProbs& logProbs, double frameDuration, float cbw,
                                    double marginSeconds, float minSimilarity) const {
    return rescoreWithConstrainedCTCTermCentric(transcript, buildWordTimings(tokenTimings), logProbs, frameDuration, cbw,
                                                marginSeconds, minSimilarity, nullptr);
}

R::CandidateEvidenceOutput R::ctcTokenEvaluateCandidates(const std::string& transcript,
                                                         const std::vector<TokenTiming>& tokenTimings,
                                                         const CtcKeywordSpotter::LogProbs& logProbs,
                                                         double frameDuration, float cbw, double marginSeconds,
                                                         float minSimilarity) const {
    const auto words = buildWordTimings(tokenTimings);
    CandidateEvidenceCollector collector;
    collector.baseText = transcript;
    for (const auto& w : words) collector.baseWords.push_back(w.word);
    collector.baseWordUTF8Ranges = alignBaseWordsToUTF8Ranges(transcript, collector.baseWords);
    (void)rescoreWithConstrainedCTCTermCentric(transcript, words, logProbs, frameDuration, cbw, marginSeconds,
                                               minSimilarity, &collector);
    return {transcript, collector.baseWords, collector.candidates};
}

R::RescoreOutput R::rescoreWithConstrainedCTCTermCentric(const std::string& transcript,
                                                         const std::vector<WordTiming>& words,
                                                         const CtcKeywordSpotter::LogProbs& logProbs,
                                                         double frameDuration, float cbw, double marginSeconds,
                                                         float minSimilarity,
                                                         CandidateEvidenceCollector* candidateEvidence) const {
    if (words.empty() || logProbs.empty()) return {transcript, {}, false, {}};
    std::vector<WorkingWord> working;
    for (const auto& w : words) working.push_back({w.word, w.startTime, w.endTime});
    std::set<int> replacedIndices;
    std::vector<RescoringResult> reports;
    std::vector<PendingReplacement> pending;
    const std::set<std::string> vocabularySet = buildVocabularyNormalizedSet();
    const int wordCount = static_cast<int>(words.size());

    auto candidateFor = [&](CandidateOrigin origin, int first, int count, const CustomVocabularyTerm& term,
                            const std::vector<std::int64_t>& tokens, const Best& best) {
        CTCMatchCandidate c;
        c.origin = origin;
        c.originalPhrase = joinedWords(words, first, count);
        c.vocabTerm = term.text;
        c.matchedAlias = best.alias;
        c.vocabTokens = tokens;
        c.similarity = best.similarity;
        c.spanLength = count;
        for (int k = first; k < first + count; ++k) c.spanIndices.push_back(k);
        c.tokenRange = tokenRange(c.spanIndices, words);
        c.spanStartTime = words[static_cast<std::size_t>(first)].startTime;
        c.spanEndTime = words[static_cast<std::size_t>(first + count - 1)].endTime;
        return c;
    };

    for (const auto& term : vocabulary_.terms) {
        if (static_cast<std::int64_t>(characterCount(term.text)) < vocabulary_.minTermLength) continue;
        const auto* tokens = ctcTokens(term);
        if (!tokens) continue;
        const auto forms = buildNormalizedForms(term);
        if (forms.empty()) continue;
        const std::string normalizedTerm = normalizeForSimilarity(term.text);
        std::set<std::string> formSet;
        std::vector<NormalizedForm> multi, single;
        for (const auto& f : forms) {
            formSet.insert(f.normalized);
            if (f.wordCount > 1) multi.push_back(f);
            else if (f.wordCount == 1) single.push_back(f);
        }
        const float termThreshold = term.minSimilarity.value_or(minSimilarity);

        if (!multi.empty()) {
            int smallest = multi[0].wordCount, largest = multi[0].wordCount;
            for (const auto& f : multi) smallest = std::min(smallest, f.wordCount), largest = std::max(largest, f.wordCount);
            const int shortest = std::max(2, smallest), longest = std::min(4, largest + 1);
            if (shortest > longest) continue;
            if (wordCount >= shortest) {
                for (int run = shortest; run <= longest && run <= wordCount; ++run) {
                    for (int start = 0; start + run <= wordCount; ++start) {
                        const std::string normalized = normalizeForSimilarity(joinedWords(words, start, run));
                        if (normalized.empty()) continue;
                        const Best best = bestForm(multi, normalized);
                        if (normalized == normalizedTerm) continue;
                        if (vocabularySet.count(normalized) && !formSet.count(normalized)) continue;
                        if (best.similarity < raised(termThreshold, 0.55f)) continue;
                        examine(candidateFor(CandidateOrigin::termCentricMultiWord, start, run, term, *tokens, best),
                                logProbs, frameDuration, cbw, marginSeconds, pending, candidateEvidence);
                    }
                }
            }
        }

        if (single.empty()) continue;
        const std::size_t termLength = characterCount(term.text);
        auto nearlyAlone = [&](const std::string& word) {
            for (const auto& f : single)
                if (stringSimilarity(word, f.normalized) >= 0.9f) return true;
            return false;
        };
        for (int p = 0; p < wordCount; ++p) {
            const std::string word = normalizeForSimilarity(words[static_cast<std::size_t>(p)].word);
            if (word.empty() || word == normalizedTerm) continue;
            if (vocabularySet.count(word) && !formSet.count(word)) continue;
            Best best = bestForm(single, word);
            int span = 1;
            const std::optional<std::string> next =
                p + 1 < wordCount ? std::optional(normalizeForSimilarity(words[static_cast<std::size_t>(p + 1)].word)) : std::nullopt;
            const std::optional<std::string> nextButOne =
                p + 2 < wordCount ? std::optional(normalizeForSimilarity(words[static_cast<std::size_t>(p + 2)].word)) : std::nullopt;
            if (next && !next->empty() && termLength >= 4 && !nearlyAlone(*next)) {
                const Best compound = bestForm(single, word + *next);
                if (compound.similarity > best.similarity) best = compound, span = 2;
            }
            if (next && nextButOne && !next->empty() && !nextButOne->empty() && termLength >= 8 && !nearlyAlone(*next) &&
                !nearlyAlone(*nextButOne)) {
                const Best compound = bestForm(single, word + *next + *nextButOne);
                if (compound.similarity > best.similarity) best = compound, span = 3;
            }
            float threshold = span > 1 ? raised(termThreshold, 0.55f) : termThreshold;
            if (span == 1) {
                threshold = checkLengthRatioRules(word, term.text, best.similarity, threshold);
                const auto stop = checkStopwordRules(word, 1, {word}, term.text, threshold);
                if (stop.shouldSkip) continue;
                threshold = stop.adjustedMinSimilarity;
            } else {
                std::vector<std::string> spanWords;
                for (int k = p; k < p + span; ++k) spanWords.push_back(normalizeForSimilarity(words[static_cast<std::size_t>(k)].word));
                threshold = checkStopwordRules(word, span, spanWords, term.text, threshold).adjustedMinSimilarity;
            }
            if (best.similarity < threshold) continue;
            examine(candidateFor(CandidateOrigin::termCentricSingleWord, p, span, term, *tokens, best), logProbs,
                    frameDuration, cbw, marginSeconds, pending, candidateEvidence);
        }
    }

    if (config_.spotterRescueEnabled &&
        vocabulary_.terms.size() <= static_cast<std::size_t>(ContextBiasingConstants::largeVocabThreshold))
        collectSpotterAnchoredCandidates(words, logProbs, frameDuration, cbw, marginSeconds, vocabularySet, pending,
                                         candidateEvidence);
    return finalizeReplacements(pending, working, replacedIndices, reports, candidateEvidence);
}

void R::collectSpotterAnchoredCandidates(const std::vector<WordTiming>& words,
                                         const CtcKeywordSpotter::LogProbs& logProbs, double frameDuration, float cbw,
                                         double marginSeconds, const std::set<std::string>& vocabularySet,
                                         std::vector<PendingReplacement>& pending,
                                         CandidateEvidenceCollector* candidateEvidence) const {
    auto detections = spotter_.spotKeywordsFromLogProbs(logProbs, frameDuration, vocabulary_, -10.0f).detections;
    if (detections.empty()) return;
    std::stable_sort(detections.begin(), detections.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    std::set<std::string> seen;
    for (const auto& d : detections) {
        const auto& term = d.term;
        if (static_cast<std::int64_t>(characterCount(term.text)) < vocabulary_.minTermLength) continue;
        const auto indices = wordIndices(words, d.startTime, d.endTime, 0.5);
        if (indices.empty() || indices.size() > 4) continue;
        const std::string key = term.textLowercased + ":" + std::to_string(indices[0]) + ":" + std::to_string(indices.size());
        if (!seen.insert(key).second) continue;
        const std::string phrase = joinedWords(words, indices[0], static_cast<int>(indices.size()));
        const std::string normalized = normalizeForSimilarity(phrase);
        const auto forms = buildNormalizedForms(term);
        std::set<std::string> formSet;
        for (const auto& f : forms) formSet.insert(f.normalized);
        if (vocabularySet.count(normalized) && !formSet.count(normalized)) continue;
        if (normalized == normalizeForSimilarity(term.text) || formSet.count(normalized)) continue;
        const auto* tokens = ctcTokens(term);
        if (!tokens) continue;
        bool allStop = true;
        for (const int i : indices)
            allStop = allStop && stopwords().count(normalizeForSimilarity(words[static_cast<std::size_t>(i)].word)) > 0;
        if (allStop) continue;
        const Best best = bestForm(forms, normalized);
        float floor = indices.size() == 1 ? config_.spotterRescueMinSimilarity : config_.spotterRescueMultiWordMinSimilarity;
        floor = std::max(floor, term.minSimilarity.value_or(0.0f));
        if (best.similarity < floor) continue;
        CTCMatchCandidate c;
        c.origin = CandidateOrigin::spotterRescue;
        c.originalPhrase = phrase;
        c.vocabTerm = term.text;
        c.matchedAlias = best.alias;
        c.vocabTokens = *tokens;
        c.similarity = best.similarity;
        c.spanLength = static_cast<int>(indices.size());
        c.spanIndices = indices;
        c.tokenRange = tokenRange(indices, words);
        c.spanStartTime = words[static_cast<std::size_t>(indices.front())].startTime;
        c.spanEndTime = words[static_cast<std::size_t>(indices.back())].endTime;
        examine(std::move(c), logProbs, frameDuration, cbw, marginSeconds, pending, candidateEvidence);
    }
}

}  // namespace ostrel
