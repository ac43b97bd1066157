#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcDPAlgorithm.hpp"

#include <algorithm>
#include <limits>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/ContextBiasingConstants.hpp"

namespace ostrel {

using Symbol = CtcDPAlgorithm::ExpandedSymbol;
using Kind = CtcDPAlgorithm::ExpandedSymbol::Kind;

namespace {

constexpr float NEG = CtcDPAlgorithm::neg;

float emission(const Symbol& symbol, const std::vector<float>& row, int blankId) {
    const auto v = static_cast<std::int64_t>(row.size());
    switch (symbol.kind) {
        case Kind::token: return symbol.tokenId >= 0 && symbol.tokenId < v ? row[static_cast<std::size_t>(symbol.tokenId)] : NEG;
        case Kind::wildcard: return 0;
        case Kind::blank: return blankId >= 0 && blankId < v ? row[static_cast<std::size_t>(blankId)] : 0;
    }
    return NEG;
}

bool skipAllowed(const std::vector<Symbol>& e, std::size_t s) {
    if (s < 2) return false;
    const Symbol& here = e[s];
    const Symbol& before = e[s - 2];
    switch (here.kind) {
        case Kind::token:
            return before.kind == Kind::wildcard || (before.kind == Kind::token && before.tokenId != here.tokenId);
        case Kind::wildcard: return before.kind != Kind::wildcard;
        case Kind::blank: return false;
    }
    return false;
}

// The tables over rows [first, first + count) of the matrix.
CtcDPAlgorithm::Tables fill(const CtcDPAlgorithm::LogProbs& logProbs, std::size_t first, std::size_t count,
                            const std::vector<std::int64_t>& tokens, int blankId) {
    const std::size_t T = count, N = tokens.size();
    CtcDPAlgorithm::Tables tables;
    tables.dp.assign(T + 1, std::vector<float>(N + 1, NEG));
    tables.backtrack.assign(T + 1, std::vector<int>(N + 1, 0));
    tables.lastMatch.assign(T + 1, std::vector<int>(N + 1, 0));
    for (auto& row : tables.dp) row[0] = 0;
    if (N == 0) return tables;

    const auto e = CtcDPAlgorithm::buildExpandedSequence(tokens);
    const std::size_t S = e.size();
    std::vector<std::vector<float>> A(T + 1, std::vector<float>(S, NEG));
    std::vector<std::vector<int>> START(T + 1, std::vector<int>(S, 0)), LAST(T + 1, std::vector<int>(S, 0));
    for (std::size_t k = 0; k <= T; ++k) {
        A[k][0] = 0;
        START[k][0] = static_cast<int>(k);
    }
    for (std::size_t k = 1; k <= T; ++k) {
        const int t = static_cast<int>(k - 1);
        const std::vector<float>& row = logProbs[first + k - 1];
        for (std::size_t s = 1; s < S; ++s) {
            const float stay = A[k - 1][s];
            const float advance = A[k - 1][s - 1];
            const bool canSkip = skipAllowed(e, s);
            const float skip = canSkip ? A[k - 1][s - 2] : NEG;
            enum { fromStay, fromAdvance, fromSkip } from = fromStay;
            float chosen = stay;
            if (chosen < advance) chosen = advance, from = fromAdvance;
            if (chosen < skip) chosen = skip, from = fromSkip;
            if (chosen <= CtcDPAlgorithm::impossible) {
                A[k][s] = NEG;
                continue;
            }
            A[k][s] = emission(e[s], row, blankId) + chosen;
            switch (from) {
                case fromStay: START[k][s] = START[k - 1][s]; break;
                case fromAdvance: START[k][s] = s == 1 ? t : START[k - 1][s - 1]; break;
                case fromSkip: START[k][s] = START[k - 1][s - 2]; break;
            }
            if (e[s].kind != Kind::blank) LAST[k][s] = static_cast<int>(k);
            else LAST[k][s] = from == fromStay ? LAST[k - 1][s] : LAST[k - 1][s - 1];
        }
    }
    for (std::size_t k = 0; k <= T; ++k) {
        for (std::size_t m = 1; m <= N; ++m) {
            const std::size_t sym = 2 * m - 1, after = 2 * m;
            const std::size_t cell = A[k][after] > A[k][sym] ? after : sym;
            tables.dp[k][m] = A[k][cell];
            tables.backtrack[k][m] = START[k][cell];
            tables.lastMatch[k][m] = LAST[k][cell];
        }
    }
    return tables;
}

}  // namespace

std::vector<Symbol> CtcDPAlgorithm::buildExpandedSequence(const std::vector<std::int64_t>& keywordTokens) {
    std::vector<Symbol> out{{Kind::blank, 0}};
    for (const auto id : keywordTokens) {
        if (id == ContextBiasingConstants::wildcardTokenId) out.push_back({Kind::wildcard, 0});
        else out.push_back({Kind::token, id});
        out.push_back({Kind::blank, 0});
    }
    return out;
}

CtcDPAlgorithm::Tables CtcDPAlgorithm::fillDPTable(const LogProbs& logProbs, const std::vector<std::int64_t>& keywordTokens,
                                                   int blankId) {
    return fill(logProbs, 0, logProbs.size(), keywordTokens, blankId);
}

int CtcDPAlgorithm::nonWildcardCount(const std::vector<std::int64_t>& keywordTokens) {
    return static_cast<int>(std::count_if(keywordTokens.begin(), keywordTokens.end(),
                                          [](std::int64_t id) { return id != ContextBiasingConstants::wildcardTokenId; }));
}

std::vector<CtcDPAlgorithm::Hit> CtcDPAlgorithm::mergeOverlapping(std::vector<Hit> hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.startFrame < b.startFrame; });
    std::vector<Hit> merged;
    for (const Hit& hit : hits) {
        if (!merged.empty() && merged.back().endFrame >= hit.startFrame) {
            Hit& last = merged.back();
            const bool laterWins = hit.score > last.score;
            last = Hit{laterWins ? hit.score : last.score, laterWins ? hit.startFrame : last.startFrame,
                       std::max(last.endFrame, hit.endFrame)};
        } else {
            merged.push_back(hit);
        }
    }
    return merged;
}

std::vector<CtcDPAlgorithm::Hit> CtcDPAlgorithm::ctcWordSpotMultiple(const LogProbs& logProbs,
                                                                     const std::vector<std::int64_t>& keywordTokens,
                                                                     float minScore, bool mergeOverlap, int blankId) {
    const std::size_t N = keywordTokens.size(), T = logProbs.size();
    if (N == 0 || T == 0 || T < N) return {};
    const Tables tables = fillDPTable(logProbs, keywordTokens, blankId);
    const int nonWildcard = nonWildcardCount(keywordTokens);
    const float divisor = static_cast<float>(nonWildcard == 0 ? 1 : nonWildcard);
    auto score = [&](std::size_t t) { return tables.dp[t][N] / divisor; };
    std::vector<Hit> hits;
    for (std::size_t t = N; t <= T; ++t) {
        const float e = score(t);
        const float p = t == N ? NEG : score(t - 1);
        const float n = t == T ? NEG : score(t + 1);
        if (p <= e && n < e && minScore <= e) hits.push_back({e, tables.backtrack[t][N], tables.lastMatch[t][N]});
    }
    if (hits.empty()) {
        std::size_t bestRow = 0;
        float best = NEG;
        for (std::size_t t = N; t <= T; ++t) {
            if (score(t) > best) best = score(t), bestRow = t;
        }
        if (minScore <= best) hits.push_back({best, tables.backtrack[bestRow][N], tables.lastMatch[bestRow][N]});
    }
    if (mergeOverlap) hits = mergeOverlapping(std::move(hits));
    return hits;
}

CtcDPAlgorithm::Hit CtcDPAlgorithm::ctcWordSpotConstrained(const LogProbs& logProbs,
                                                           const std::vector<std::int64_t>& keywordTokens,
                                                           int searchStartFrame, int searchEndFrame, int blankId) {
    const int T = static_cast<int>(logProbs.size());
    const int from = std::max(0, searchStartFrame);
    const int to = std::min(searchEndFrame, T);
    const float minusInfinity = -std::numeric_limits<float>::infinity();
    const std::size_t N = keywordTokens.size();
    if (N == 0 || from >= to) return {minusInfinity, from, from};
    const std::size_t W = static_cast<std::size_t>(to - from);
    if (W < N) return {minusInfinity, from, from};
    const Tables tables = fill(logProbs, static_cast<std::size_t>(from), W, keywordTokens, blankId);
    std::size_t bestRow = 0;
    float value = NEG;
    for (std::size_t t = N; t <= W; ++t)
        if (tables.dp[t][N] > value) value = tables.dp[t][N], bestRow = t;
    const int count = nonWildcardCount(keywordTokens);
    if (count > 0) value /= static_cast<float>(count);
    return {value, from + tables.backtrack[bestRow][N], from + tables.lastMatch[bestRow][N]};
}

}  // namespace ostrel
