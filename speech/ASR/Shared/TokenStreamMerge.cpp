#include "speech/ASR/Shared/TokenStreamMerge.hpp"

#include <algorithm>
#include <cmath>

namespace ostrel::TokenStreamMerge {

std::size_t overlapTokens(std::size_t windowTokens, std::size_t windowSamples, std::size_t overlapSamples) {
    if (windowSamples == 0) return 0;
    const double share = std::min(1.0, static_cast<double>(overlapSamples) / static_cast<double>(windowSamples));
    return static_cast<std::size_t>(std::lround(static_cast<double>(windowTokens) * share));
}

Tokens merge(const Tokens& prefix, const Tokens& suffix, std::size_t windowTokens, std::size_t minMatch,
             const std::optional<OverlapEstimate>& estimate) {
    if (prefix.empty()) return suffix;
    if (suffix.empty()) return prefix;
    const std::size_t tailLength = std::min(windowTokens, prefix.size());
    const std::size_t headLength = std::min(windowTokens, suffix.size());
    const std::size_t tailStart = prefix.size() - tailLength;

    std::size_t bestLength = 0, bestTailEnd = 0, bestHeadEnd = 0;
    if (tailLength > 0 && headLength > 0) {
        // runs[i][j]: the common run ending at tail[i - 1] and head[j - 1].
        std::vector<std::vector<std::size_t>> runs(tailLength + 1, std::vector<std::size_t>(headLength + 1, 0));
        for (std::size_t i = 1; i <= tailLength; ++i) {
            for (std::size_t j = 1; j <= headLength; ++j) {
                if (prefix[tailStart + i - 1] != suffix[j - 1]) continue;
                runs[i][j] = runs[i - 1][j - 1] + 1;
                if (runs[i][j] > bestLength) {
                    bestLength = runs[i][j];
                    bestTailEnd = i;
                    bestHeadEnd = j;
                }
            }
        }
    }

    Tokens out;
    out.reserve(prefix.size() + suffix.size());
    if (bestLength >= minMatch && bestLength > 0) {
        // The run is said once: the prefix up to its end, the suffix after it.
        out.assign(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(tailStart + bestTailEnd));
        out.insert(out.end(), suffix.begin() + static_cast<std::ptrdiff_t>(bestHeadEnd), suffix.end());
        return out;
    }
    std::size_t dropPrefix = 0, dropSuffix = 0;
    if (estimate) {
        dropPrefix = std::min(prefix.size(), (estimate->prefixTokens + 1) / 2);
        dropSuffix = std::min(suffix.size(), estimate->suffixTokens / 2);
    }
    out.assign(prefix.begin(), prefix.end() - static_cast<std::ptrdiff_t>(dropPrefix));
    out.insert(out.end(), suffix.begin() + static_cast<std::ptrdiff_t>(dropSuffix), suffix.end());
    return out;
}

}  // namespace ostrel::TokenStreamMerge
