#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcKeywordSpotter.hpp"

#include <algorithm>
#include <cmath>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"
#include "speech/Shared/Audio/FiniteSamples.hpp"
#include "speech/Shared/StringUtils.hpp"

namespace ostrel {

CtcKeywordSpotter::CtcKeywordSpotter(CtcModels models, int blankId)
    : models_(std::move(models)),
      blankId_(blankId),
      temperature_(ContextBiasingConstants::ctcTemperature),
      blankBias_(ContextBiasingConstants::blankBias) {}

namespace {

void logSoftmax(std::vector<float>& row, float temperature) {
    if (row.empty()) return;
    if (temperature != 1.0f)
        for (auto& x : row) x /= temperature;
    const float m = *std::max_element(row.begin(), row.end());
    float sum = 0;
    for (const float x : row) sum += std::exp(x - m);
    const float L = std::log(sum);
    for (auto& x : row) x = x - m - L;
}

}  // namespace

CtcKeywordSpotter::LogProbs CtcKeywordSpotter::applyLogSoftmax(const LogProbs& rawLogits, int blankId,
                                                               float temperature, float blankBias) {
    LogProbs out = rawLogits;
    for (auto& row : out) {
        logSoftmax(row, temperature);
        if (blankBias != 0 && blankId >= 0 && static_cast<std::size_t>(blankId) < row.size())
            row[static_cast<std::size_t>(blankId)] -= blankBias;
    }
    return out;
}

std::vector<CtcKeywordSpotter::KeywordDetection> CtcKeywordSpotter::termLoop(const LogProbs& logProbs,
                                                                             double frameDuration,
                                                                             const CustomVocabularyContext& vocabulary,
                                                                             std::optional<float> minScore) const {
    std::vector<KeywordDetection> detections;
    const int totalFrames = static_cast<int>(logProbs.size());
    for (const auto& term : vocabulary.terms) {
        if (static_cast<std::int64_t>(StringUtils::characters(term.text).size()) < vocabulary.minTermLength) continue;
        const auto& ids = term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
        if (!ids || ids->empty()) continue;
        const auto n = static_cast<int>(ids->size());
        const float threshold =
            minScore ? *minScore - static_cast<float>(std::max(0, n - ContextBiasingConstants::baselineTokenCountForThreshold)) *
                                       ContextBiasingConstants::thresholdRelaxationPerToken
                     : ContextBiasingConstants::defaultMinSpotterScore;
        for (const auto& hit : CtcDPAlgorithm::ctcWordSpotMultiple(logProbs, *ids, threshold, true, blankId_))
            detections.push_back({term, hit.score, totalFrames, hit.startFrame, hit.endFrame,
                                  frameDuration * hit.startFrame, frameDuration * hit.endFrame});
    }
    return detections;
}

CtcKeywordSpotter::SpotKeywordsResult CtcKeywordSpotter::spotKeywordsWithLogProbs(
    const std::vector<float>& audioSamples, const CustomVocabularyContext& customVocabulary,
    std::optional<float> minScore) const {
    if (audioSamples.empty()) return {};
    CtcLogProbResult computed = computeLogProbs(audioSamples);
    if (computed.logProbs.empty()) return {};
    SpotKeywordsResult result;
    result.detections = termLoop(computed.logProbs, computed.frameDuration, customVocabulary, minScore);
    result.frameDuration = computed.frameDuration;
    result.totalFrames = computed.totalFrames;
    result.logProbs = std::move(computed.logProbs);
    return result;
}

CtcKeywordSpotter::SpotKeywordsResult CtcKeywordSpotter::spotKeywordsFromLogProbs(
    const LogProbs& logProbs, double frameDuration, const CustomVocabularyContext& customVocabulary,
    std::optional<float> minScore) const {
    if (logProbs.empty()) return {};
    SpotKeywordsResult result;
    result.detections = termLoop(logProbs, frameDuration, customVocabulary, minScore);
    result.logProbs = logProbs;
    result.frameDuration = frameDuration;
    result.totalFrames = static_cast<int>(logProbs.size());
    return result;
}

CtcDPAlgorithm::Hit CtcKeywordSpotter::ctcWordSpotConstrained(const LogProbs& logProbs,
                                                              const std::vector<std::int64_t>& keywordTokens,
                                                              int searchStartFrame, int searchEndFrame) const {
    return CtcDPAlgorithm::ctcWordSpotConstrained(logProbs, keywordTokens, searchStartFrame, searchEndFrame, blankId_);
}

CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::computeLogProbs(const std::vector<float>& given) const {
    // No samples make no frames: a pass over nothing would read only the model's zero padding.
    if (given.empty()) return {};
    const auto finite = finiteCopy(given);  // NaN and infinite samples heard as silence
    const std::vector<float>& audioSamples = finite ? *finite : given;
    if (audioSamples.size() > static_cast<std::size_t>(maxModelSamples)) return computeLogProbsChunked(audioSamples);
    return computeWithStagedModels(audioSamples.data(), audioSamples.size());
}

CtcKeywordSpotter::LogProbs CtcKeywordSpotter::mergeChunkLogProbs(std::vector<LogProbs> chunks,
                                                                  std::size_t overlapFrames) {
    if (chunks.empty()) return {};
    LogProbs merged = std::move(chunks.front());
    for (std::size_t c = 1; c < chunks.size(); ++c) {
        LogProbs& frames = chunks[c];
        const std::size_t C = frames.size();
        const std::size_t k = std::min({C, merged.size(), overlapFrames});
        for (std::size_t j = 0; j < k; ++j) {
            std::vector<float>& into = merged[merged.size() - k + j];
            const std::vector<float>& from = frames[j];
            const std::size_t len = std::min(into.size(), from.size());
            std::vector<float> averaged(len);
            for (std::size_t v = 0; v < len; ++v) {
                const float a = into[v], b = from[v];
                const float M = std::max(a, b);
                averaged[v] = M == -INFINITY ? -INFINITY : M + std::log(std::exp(a - M) + std::exp(b - M)) - 0.6931472f;
            }
            into = std::move(averaged);
        }
        for (std::size_t j = k; j < C; ++j) merged.push_back(std::move(frames[j]));
    }
    return merged;
}

CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::computeLogProbsChunked(const std::vector<float>& audioSamples) const {
    const std::size_t N = audioSamples.size();
    const std::size_t chunk = maxModelSamples, stride = maxModelSamples - chunkOverlapSamples;
    std::vector<CtcLogProbResult> results;
    for (std::size_t start = 0; start < N; start += stride) {
        const std::size_t end = std::min(start + chunk, N);
        results.push_back(computeWithStagedModels(audioSamples.data() + start, end - start));
        if (start + chunk >= N) break;
    }
    if (results.empty() || !(results.front().frameDuration > 0)) return {};
    const double d = results.front().frameDuration;
    const auto K = static_cast<std::size_t>(static_cast<double>(chunkOverlapSamples) / sampleRate / d);
    std::vector<LogProbs> chunks;
    for (auto& r : results) chunks.push_back(std::move(r.logProbs));
    LogProbs merged = mergeChunkLogProbs(std::move(chunks), K);
    CtcLogProbResult out;
    out.totalFrames = static_cast<int>(merged.size());
    out.logProbs = std::move(merged);
    out.frameDuration = d;
    out.audioSamplesUsed = static_cast<int>(N);
    return out;
}

}  // namespace ostrel
