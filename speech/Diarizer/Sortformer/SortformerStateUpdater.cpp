#include "speech/Diarizer/Sortformer/SortformerStateUpdater.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "speech/Diarizer/Sortformer/SortformerError.hpp"

namespace ostrel {

namespace {
constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr float kPosInf = std::numeric_limits<float>::infinity();
constexpr float kLowest = -3.4028235e38f;

std::string shortage(const std::string& what, std::size_t needed, std::size_t available) {
    return what + std::to_string(needed) + " > " + std::to_string(available);
}
}  // namespace

SortformerStateUpdater::SortformerStateUpdater(SortformerConfig config) : config_(std::move(config)) {}

std::vector<float> SortformerStateUpdater::applySigmoid(const std::vector<float>& values) {
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = 1.0f / (1.0f + std::exp(-values[i]));
    return out;
}

StreamingUpdateResult SortformerStateUpdater::streamingUpdate(SortformerStreamingState& state,
                                                              const std::vector<float>& chunk,
                                                              const std::vector<float>& preds,
                                                              std::int64_t leftContext,
                                                              std::int64_t rightContext) const {
    const std::int64_t S = config_.numSpeakers, D = config_.preEncoderDims;
    const std::int64_t C = state.spkcacheLength, F = state.fifoLength;
    const std::int64_t n = D > 0 ? static_cast<std::int64_t>(chunk.size()) / D : 0;
    const std::int64_t core = n - leftContext - rightContext;

    // Every check first, so that a failed update changes nothing.
    if (F > 0 && static_cast<std::int64_t>(preds.size()) < (C + F) * S)
        throw SortformerError::insufficientPredsLength(shortage(
            "Not enough predictions for FIFO in streaming update: ", static_cast<std::size_t>((C + F) * S), preds.size()));
    const std::int64_t coreEnd = (leftContext + core) * D;
    // Fewer frames than both contexts hold is a shortage too: the chunk needs them all.
    if (core < 0 || static_cast<std::int64_t>(chunk.size()) < coreEnd)
        throw SortformerError::insufficientChunkLength(
            shortage("Not enough chunk embeddings for streaming update: ",
                     static_cast<std::size_t>(core < 0 ? (leftContext + rightContext) * D : coreEnd), chunk.size()));
    const std::int64_t a = (C + F + leftContext) * S, b = a + core * S, e = (C + F + n) * S;
    if (static_cast<std::int64_t>(preds.size()) < e) {
        if (static_cast<std::int64_t>(preds.size()) >= b)
            throw SortformerError::insufficientPredsLength(shortage(
                "Not enough predictions for tentative predictions in streaming update: ", static_cast<std::size_t>(e),
                preds.size()));
        throw SortformerError::insufficientPredsLength(
            shortage("Not enough predictions for chunk in streaming update: ", static_cast<std::size_t>(b), preds.size()));
    }

    // The FIFO's probabilities are those of the latest run, which saw its frames again.
    if (F > 0) state.fifoPreds = std::vector<float>(preds.begin() + C * S, preds.begin() + (C + F) * S);

    StreamingUpdateResult result;
    result.numSpeakers = S;
    result.confirmed.assign(preds.begin() + a, preds.begin() + b);
    result.tentative.assign(preds.begin() + b, preds.begin() + e);

    state.fifo.insert(state.fifo.end(), chunk.begin() + leftContext * D, chunk.begin() + coreEnd);
    state.fifoLength += core;
    if (!state.fifoPreds) state.fifoPreds = std::vector<float>();
    state.fifoPreds->insert(state.fifoPreds->end(), result.confirmed.begin(), result.confirmed.end());

    if (state.fifoLength > config_.fifoLen) {
        const std::int64_t pop =
            std::min(state.fifoLength, std::max(config_.spkcacheUpdatePeriod, state.fifoLength - config_.fifoLen));
        const std::size_t popEmb = static_cast<std::size_t>(pop * D);
        const std::size_t popPred = std::min(static_cast<std::size_t>(pop * S), state.fifoPreds->size());
        updateSilenceProfile(state, state.fifo.data(), popEmb, state.fifoPreds->data(), popPred, pop);
        std::vector<float> poppedPreds(state.fifoPreds->begin(), state.fifoPreds->begin() + static_cast<long>(popPred));
        state.spkcache.insert(state.spkcache.end(), state.fifo.begin(), state.fifo.begin() + static_cast<long>(popEmb));
        state.fifo.erase(state.fifo.begin(), state.fifo.begin() + static_cast<long>(popEmb));
        state.fifoPreds->erase(state.fifoPreds->begin(), state.fifoPreds->begin() + static_cast<long>(popPred));
        state.fifoLength -= pop;
        state.spkcacheLength += pop;
        if (state.spkcachePreds) state.spkcachePreds->insert(state.spkcachePreds->end(), poppedPreds.begin(), poppedPreds.end());

        if (state.spkcacheLength > config_.spkcacheLen) {
            if (!state.spkcachePreds) {
                if (C == 0) {
                    state.spkcachePreds = poppedPreds;
                } else {
                    std::vector<float> p(preds.begin(), preds.begin() + C * S);
                    p.insert(p.end(), poppedPreds.begin(), poppedPreds.end());
                    state.spkcachePreds = std::move(p);
                }
            }
            compressSpkcache(state);
        }
    }
    return result;
}

void SortformerStateUpdater::updateSilenceProfile(SortformerStreamingState& state, const float* embs,
                                                  std::size_t embCount, const float* preds, std::size_t predCount,
                                                  std::int64_t frameCount) const {
    const std::int64_t S = config_.numSpeakers, D = config_.preEncoderDims;
    for (std::int64_t t = 0; t < frameCount; ++t) {
        float sum = 0;
        for (std::int64_t s = 0; s < S; ++s) {
            const std::size_t i = static_cast<std::size_t>(t * S + s);
            if (i < predCount) sum += preds[i];
        }
        if (!(sum < config_.silenceThreshold)) continue;
        const float m = static_cast<float>(state.silenceFrameCount);
        for (std::int64_t d = 0; d < D && d < static_cast<std::int64_t>(state.meanSilenceEmbedding.size()); ++d) {
            const std::size_t i = static_cast<std::size_t>(t * D + d);
            if (i >= embCount) continue;
            float& mean = state.meanSilenceEmbedding[static_cast<std::size_t>(d)];
            mean = (mean * m + embs[i]) / (m + 1.0f);
        }
        state.silenceFrameCount += 1;
    }
}

std::vector<float> SortformerStateUpdater::getLogPredScores(const std::vector<float>& preds,
                                                            std::int64_t frameCount) const {
    const std::int64_t S = config_.numSpeakers;
    const float th = config_.predScoreThreshold;
    const float ln2 = std::log(2.0f);
    std::vector<float> scores(preds.size());
    for (std::int64_t t = 0; t < frameCount; ++t) {
        float sumLog1m = 0;
        for (std::int64_t s = 0; s < S; ++s) sumLog1m += std::log1p(-std::min(preds[t * S + s], 1.0f - th));
        for (std::int64_t s = 0; s < S; ++s) {
            const float p = preds[t * S + s];
            const float logP = std::log(std::max(p, th));
            const float log1mP = std::log1p(-std::min(p, 1.0f - th));
            scores[t * S + s] = logP - log1mP + ln2 + sumLog1m;
        }
    }
    return scores;
}

void SortformerStateUpdater::disableLowScores(const std::vector<float>& preds, std::vector<float>& scores,
                                              std::int64_t frameCount, std::int64_t minPosScores) const {
    const std::int64_t S = config_.numSpeakers;
    std::vector<std::int64_t> positives(static_cast<std::size_t>(S), 0);
    for (std::int64_t t = 0; t < frameCount; ++t)
        for (std::int64_t s = 0; s < S; ++s)
            if (preds[t * S + s] > 0.5f && scores[t * S + s] > 0) ++positives[static_cast<std::size_t>(s)];
    for (std::int64_t t = 0; t < frameCount; ++t)
        for (std::int64_t s = 0; s < S; ++s) {
            float& sc = scores[t * S + s];
            if (preds[t * S + s] <= 0.5f) sc = kNegInf;
            else if (sc <= 0 && positives[static_cast<std::size_t>(s)] >= minPosScores) sc = kNegInf;
        }
}

void SortformerStateUpdater::boostTopKScores(std::vector<float>& scores, std::int64_t frameCount, std::int64_t k,
                                             float scaleFactor) const {
    const std::int64_t S = config_.numSpeakers;
    if (k < 1) return;
    for (std::int64_t s = 0; s < S; ++s) {
        std::vector<float> topScores(static_cast<std::size_t>(k), kLowest);
        std::vector<std::int64_t> topFrames(static_cast<std::size_t>(k), -1);
        for (std::int64_t t = 0; t < frameCount; ++t) {
            const float v = scores[t * S + s];
            if (v == kNegInf || !(v > topScores.back())) continue;
            std::int64_t pos = k - 1;
            while (pos > 0 && v > topScores[static_cast<std::size_t>(pos - 1)]) {
                topScores[static_cast<std::size_t>(pos)] = topScores[static_cast<std::size_t>(pos - 1)];
                topFrames[static_cast<std::size_t>(pos)] = topFrames[static_cast<std::size_t>(pos - 1)];
                --pos;
            }
            topScores[static_cast<std::size_t>(pos)] = v;
            topFrames[static_cast<std::size_t>(pos)] = t;
        }
        for (std::int64_t f : topFrames)
            if (f >= 0) scores[f * S + s] += scaleFactor;
    }
}

SortformerStateUpdater::TopK SortformerStateUpdater::getTopKIndices(const std::vector<float>& scores,
                                                                    std::int64_t frameCount, std::int64_t k) const {
    TopK r;
    if (k < 1) return r;
    const std::int64_t S = config_.numSpeakers;
    const std::int64_t keep = std::min(frameCount * S, k);
    // Partial insertion sort: higher score first, equal scores by lower flat index.
    std::vector<std::pair<float, std::int64_t>> top;
    top.reserve(static_cast<std::size_t>(keep) + 1);
    for (std::int64_t s = 0; s < S; ++s)
        for (std::int64_t t = 0; t < frameCount; ++t) {
            const float v = scores[t * S + s];
            const std::int64_t flat = s * frameCount + t;
            if (static_cast<std::int64_t>(top.size()) == keep && !(v > top.back().first)) continue;
            auto it = std::upper_bound(top.begin(), top.end(), v,
                                       [](float value, const std::pair<float, std::int64_t>& e) { return value > e.first; });
            top.insert(it, {v, flat});
            if (static_cast<std::int64_t>(top.size()) > keep) top.pop_back();
        }
    r.indices.assign(static_cast<std::size_t>(k), config_.maxIndex);
    for (std::size_t i = 0; i < top.size(); ++i)
        r.indices.at(i) = top.at(i).first == kNegInf ? config_.maxIndex : top.at(i).second;
    std::sort(r.indices.begin(), r.indices.end());
    r.isDisabled.assign(static_cast<std::size_t>(k), false);
    for (std::size_t j = 0; j < r.indices.size(); ++j) {
        if (r.indices[j] == config_.maxIndex) {
            r.isDisabled[j] = true;
        } else {
            r.indices[j] = r.indices[j] % frameCount;
            if (r.indices[j] >= frameCount - config_.spkcacheSilFramesPerSpk) r.isDisabled[j] = true;
        }
        if (r.isDisabled[j]) r.indices[j] = 0;
    }
    return r;
}

void SortformerStateUpdater::compressSpkcache(SortformerStreamingState& state) const {
    if (!state.spkcachePreds) return;
    const std::int64_t S = config_.numSpeakers, D = config_.preEncoderDims;
    const std::int64_t L = state.spkcacheLength, cap = config_.spkcacheLen, sil = config_.spkcacheSilFramesPerSpk;
    if (S < 1 || static_cast<std::int64_t>(state.spkcachePreds->size()) != L * S ||
        static_cast<std::int64_t>(state.spkcache.size()) != L * D ||
        static_cast<std::int64_t>(state.meanSilenceEmbedding.size()) != D)
        throw SortformerError::invalidState("speaker cache does not match its predictions");
    const std::int64_t q = cap / S - sil;
    const auto strongK = static_cast<std::int64_t>(config_.strongBoostRate * static_cast<float>(q));
    const auto weakK = static_cast<std::int64_t>(config_.weakBoostRate * static_cast<float>(q));
    const auto minPos = static_cast<std::int64_t>(config_.minPosScoresRate * static_cast<float>(q));

    auto scores = getLogPredScores(*state.spkcachePreds, L);
    disableLowScores(*state.spkcachePreds, scores, L, minPos);
    for (std::int64_t t = cap; t < L; ++t)
        for (std::int64_t s = 0; s < S; ++s) scores[t * S + s] += config_.scoresBoostLatest;
    if (L >= 1) {
        if (strongK >= 1) boostTopKScores(scores, L, std::min(L, strongK), 1.3862944f);
        if (weakK >= 1) boostTopKScores(scores, L, std::min(L, weakK), 0.6931472f);
    }
    scores.insert(scores.end(), static_cast<std::size_t>(sil * S), kPosInf);
    const auto top = getTopKIndices(scores, L + sil, cap);

    std::vector<float> cache(static_cast<std::size_t>(cap * D), 0.0f);
    std::vector<float> cachePreds(static_cast<std::size_t>(cap * S), 0.0f);
    for (std::int64_t j = 0; j < cap; ++j) {
        if (top.isDisabled[static_cast<std::size_t>(j)]) {
            std::copy(state.meanSilenceEmbedding.begin(), state.meanSilenceEmbedding.end(), cache.begin() + j * D);
            continue;
        }
        const std::int64_t src = top.indices[static_cast<std::size_t>(j)];
        std::copy(state.spkcache.begin() + src * D, state.spkcache.begin() + (src + 1) * D, cache.begin() + j * D);
        std::copy(state.spkcachePreds->begin() + src * S, state.spkcachePreds->begin() + (src + 1) * S,
                  cachePreds.begin() + j * S);
    }
    state.spkcache = std::move(cache);
    state.spkcache.reserve(static_cast<std::size_t>((cap + config_.spkcacheUpdatePeriod) * D));
    state.spkcacheLength = cap;
    state.spkcachePreds = std::move(cachePreds);
}

}  // namespace ostrel
