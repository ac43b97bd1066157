#include "speech/ASR/Shared/TokenStreamMerge.hpp"

#include <algorithm>

namespace ostrel::TokenStreamMerge {

Tokens merge(const Tokens& prefix, const Tokens& suffix, std::size_t windowTokens, std::size_t minMatch) {
    if (prefix.empty()) return suffix;
    if (suffix.empty()) return prefix;
    const std::size_t tailLength = std::min(windowTokens, prefix.size());
    const std::size_t headLength = std::min(windowTokens, suffix.size());
    const std::size_t tailStart = prefix.size() - tailLength;

    std::size_t bestLength = 0, bestHeadEnd = 0;
    if (tailLength > 0 && headLength > 0) {
        // runs[i][j]: the common run ending at tail[i - 1] and head[j - 1].
        std::vector<std::vector<std::size_t>> runs(tailLength + 1, std::vector<std::size_t>(headLength + 1, 0));
        for (std::size_t i = 1; i <= tailLength; ++i) {
            for (std::size_t j = 1; j <= headLength; ++j) {
                if (prefix[tailStart + i - 1] != suffix[j - 1]) continue;
                runs[i][j] = runs[i - 1][j - 1] + 1;
                if (runs[i][j] > bestLength) {
                    bestLength = runs[i][j];
                    bestHeadEnd = j;
                }
            }
        }
    }

    // The prefix stays whole; the suffix loses everything up to and including the run.
    const std::size_t skip = bestLength > 0 && bestLength >= minMatch ? bestHeadEnd : 0;
    Tokens out;
    out.reserve(prefix.size() + suffix.size() - skip);
    out.assign(prefix.begin(), prefix.end());
    out.insert(out.end(), suffix.begin() + static_cast<std::ptrdiff_t>(skip), suffix.end());
    return out;
}

}  // namespace ostrel::TokenStreamMerge
