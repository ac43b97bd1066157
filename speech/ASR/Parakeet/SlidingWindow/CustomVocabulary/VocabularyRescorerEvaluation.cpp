// The constrained CTC comparison of a proposed replacement, and the acceptance rules.
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyRescorer.hpp"

#include <cmath>
#include <cstdio>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcTokenizer.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

namespace {

std::optional<float> finite(float v) {
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::string twoDecimals(float v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(v));
    return buffer;
}

std::vector<std::string> blankSeparated(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto blank = text.find(' ', i);
        const auto end = blank == std::string::npos ? text.size() : blank;
        if (end > i) out.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

std::size_t characterCount(const std::string& text) { return StringUtils::characters(text).size(); }

}  // namespace

const std::set<std::string>& VocabularyRescorer::stopwords() {
    static const std::set<std::string> words{
        "a", "an", "the", "some", "any", "no", "every", "each", "all", "and", "or", "but", "so", "if", "then", "than",
        "as", "in", "on", "at", "to", "for", "of", "with", "by", "from", "up", "down", "out", "about", "into", "over",
        "after", "before", "between", "under", "is", "are", "was", "were", "be", "been", "being", "am", "have", "has",
        "had", "do", "does", "did", "will", "would", "can", "could", "go", "goes", "went", "come", "comes", "came",
        "get", "got", "take", "took", "make", "made", "say", "said", "see", "saw", "know", "knew", "think", "thought",
        "i", "you", "he", "she", "it", "we", "they", "me", "him", "her", "us", "them", "my", "your", "his", "its",
        "our", "their", "this", "that", "these", "those", "who", "what", "which", "where", "when", "how", "why",
        "just", "also", "only", "even", "still", "now", "here", "there", "very", "well", "back", "way", "own", "new",
        "old", "good", "great", "first", "last"};
    return words;
}

const std::set<std::string>& VocabularyRescorer::multiWordStopwords() {
    static const std::set<std::string> words{
        "a", "an", "the", "some", "any", "no", "every", "each", "all", "and", "or", "but", "so", "if", "then", "than",
        "as", "in", "on", "at", "to", "for", "of", "with", "by", "from", "up", "down", "out", "about", "into", "over",
        "after", "before", "between", "under", "is", "are", "was", "were", "be", "been", "being", "am", "have", "has",
        "had", "do", "does", "did", "will", "would", "can", "could", "i", "you", "he", "she", "it", "we", "they", "me",
        "him", "her", "us", "them", "my", "your", "his", "its", "our", "their", "this", "that", "these", "those",
        "who", "what", "which", "where", "when", "how", "why"};
    return words;
}

float VocabularyRescorer::checkLengthRatioRules(const std::string& normalizedWord, const std::string& vocabTerm,
                                                float /*currentSimilarity*/, float minSimilarity) {
    const std::size_t wordLength = characterCount(normalizedWord), termLength = characterCount(vocabTerm);
    if (termLength == 0) return minSimilarity;
    const float ratio = static_cast<float>(wordLength) / static_cast<float>(termLength);
    if (ratio < ContextBiasingConstants::lengthRatioThreshold &&
        wordLength <= static_cast<std::size_t>(ContextBiasingConstants::shortWordMaxLength) &&
        minSimilarity <= ContextBiasingConstants::shortWordSimilarity)
        return ContextBiasingConstants::shortWordSimilarity;
    return minSimilarity;
}

VocabularyRescorer::StopwordDecision VocabularyRescorer::checkStopwordRules(const std::string& normalizedWord,
                                                                            int spanLength,
                                                                            const std::vector<std::string>& spanWords,
                                                                            const std::string& /*vocabTerm*/,
                                                                            float currentSimilarity) {
    if (spanLength <= 1) return {stopwords().count(normalizedWord) > 0, currentSimilarity};
    for (const auto& w : spanWords) {
        if (multiWordStopwords().count(w)) {
            return {false, currentSimilarity <= ContextBiasingConstants::stopwordSpanSimilarity
                               ? ContextBiasingConstants::stopwordSpanSimilarity
                               : currentSimilarity};
        }
    }
    return {false, currentSimilarity};
}

VocabularyRescorer::CTCMatchResult VocabularyRescorer::evaluateCTCMatch(const CTCMatchCandidate& candidate,
                                                                        const CtcKeywordSpotter::LogProbs& logProbs,
                                                                        double frameDuration, float cbw,
                                                                        double marginSeconds) const {
    const auto marginFrames = static_cast<long long>(marginSeconds / frameDuration);
    const auto startFrame = static_cast<long long>(candidate.spanStartTime / frameDuration);
    const auto endFrame = static_cast<long long>(candidate.spanEndTime / frameDuration);
    const int from = static_cast<int>(std::max<long long>(0, startFrame - marginFrames));
    const int to = static_cast<int>(std::min<long long>(endFrame + marginFrames, static_cast<long long>(logProbs.size())));

    auto score = [&](const std::vector<std::int64_t>& tokens) {
        return spotter_.ctcWordSpotConstrained(logProbs, tokens, from, to).score;
    };
    std::vector<std::int64_t> chosen = candidate.vocabTokens;
    float vocabScore = score(chosen);
    const auto plain = ctcTokenizer_->encodeWithoutBoundary(candidate.vocabTerm);
    if (!plain.empty() && plain != candidate.vocabTokens) {
        const float plainScore = score(plain);
        if (vocabScore < plainScore) chosen = plain, vocabScore = plainScore;
    }

    CTCMatchResult result;
    const auto phraseTokens = ctcTokenizer_->encode(candidate.originalPhrase);
    if (phraseTokens.empty()) {
        result.shouldReplace = false;
        result.comparisonWasPerformed = false;
        result.originalScore = -INFINITY;
        result.boostedVocabScore = vocabScore;
        result.rawVocabularyCTCScore = finite(vocabScore);
        result.replacement = candidate.vocabTerm;
        result.reason = "Empty tokens for original phrase";
        return result;
    }
    const float phraseScore = score(phraseTokens);
    const float boost = config_.adaptiveCbw(cbw, static_cast<int>(chosen.size()));
    const float boosted = vocabScore + boost;
    const bool replace = phraseScore < boosted;

    const auto pieces = blankSeparated(candidate.originalPhrase);
    const std::string first = pieces.empty() ? candidate.originalPhrase : pieces.front();
    result.shouldReplace = replace;
    result.comparisonWasPerformed = true;
    result.originalScore = phraseScore;
    result.boostedVocabScore = boosted;
    result.rawVocabularyCTCScore = finite(vocabScore);
    result.rawOriginalCTCScore = finite(phraseScore);
    result.effectiveBoost = finite(boost);
    result.replacement = preserveCapitalization(first, candidate.vocabTerm);
    result.reason = std::string(candidate.spanLength > 1 ? "CTC-vs-CTC (multi-word)" : "CTC-vs-CTC") + ": '" +
                    candidate.vocabTerm + "'=" + twoDecimals(boosted) + " " + (replace ? ">" : "<=") + " '" +
                    candidate.originalPhrase + "'=" + twoDecimals(phraseScore);
    return result;
}

}  // namespace ostrel
