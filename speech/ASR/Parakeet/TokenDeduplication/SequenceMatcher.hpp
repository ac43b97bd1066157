#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace ostrel {

// One matching run: where it starts in the left (previous) and right (current) sequence.
struct SequenceMatch {
    int leftStartIndex = 0;
    int rightStartIndex = 0;
    int length = 0;
    bool operator==(const SequenceMatch&) const = default;
};

// Finds where two token sequences overlap, under a caller's match predicate.
namespace SequenceMatcher {

namespace detail {
template <class T, class Match>
bool runsMatch(const std::vector<T>& a, std::size_t i, const std::vector<T>& b, std::size_t j, std::size_t length,
               const Match& match) {
    for (std::size_t k = 0; k < length; ++k)
        if (!match(a[i + k], b[j + k])) return false;
    return true;
}
}  // namespace detail

// The longest run of 2..maxOverlap elements that ends `previous` and begins `current`.
template <class T, class Match>
std::optional<SequenceMatch> findSuffixPrefixMatch(const std::vector<T>& previous, const std::vector<T>& current,
                                                   int maxOverlap, const Match& match) {
    const int p = std::min(static_cast<int>(previous.size()), maxOverlap);
    const int c = std::min(static_cast<int>(current.size()), maxOverlap);
    if (p < 2 || c < 2) return std::nullopt;
    for (int length = std::min(p, c); length >= 2; --length) {
        const std::size_t start = previous.size() - static_cast<std::size_t>(length);
        if (detail::runsMatch(previous, start, current, 0, static_cast<std::size_t>(length), match))
            return SequenceMatch{static_cast<int>(start), 0, length};
    }
    return std::nullopt;
}

// A run near the end of `previous` found within the first `boundarySearchFrames` starts of `current`.
template <class T, class Match>
std::optional<SequenceMatch> findBoundedSubstringMatch(const std::vector<T>& previous, const std::vector<T>& current,
                                                       int maxSearchLength, int boundarySearchFrames, const Match& match) {
    const int np = static_cast<int>(previous.size());
    const int nc = static_cast<int>(current.size());
    if (np < 2 || nc < 2) return std::nullopt;
    const int s = std::max(np - maxSearchLength, 0);
    for (int length = std::min(nc, maxSearchLength); length >= 2; --length) {
        for (int j = s; j <= np - length; ++j) {
            const int kEnd = std::min(nc - length + 1, boundarySearchFrames);
            for (int k = 0; k < kEnd; ++k) {
                if (detail::runsMatch(previous, static_cast<std::size_t>(j), current, static_cast<std::size_t>(k),
                                      static_cast<std::size_t>(length), match))
                    return SequenceMatch{j, k, length};
            }
        }
    }
    return std::nullopt;
}

// The classic longest common subsequence; one match of length 1 per pair, in ascending order.
template <class T, class Match>
std::vector<SequenceMatch> findLongestCommonSubsequence(const std::vector<T>& left, const std::vector<T>& right,
                                                        const Match& match) {
    const std::size_t n = left.size(), m = right.size();
    std::vector<std::vector<int>> table(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            table[i][j] = match(left[i - 1], right[j - 1]) ? table[i - 1][j - 1] + 1
                                                           : std::max(table[i - 1][j], table[i][j - 1]);
    std::vector<SequenceMatch> out;
    std::size_t i = n, j = m;
    while (i >= 1 && j >= 1) {
        if (match(left[i - 1], right[j - 1])) {
            out.push_back({static_cast<int>(i - 1), static_cast<int>(j - 1), 1});
            if (i >= 2 && j >= 2) {
                --i, --j;
            } else {
                break;
            }
        } else if (table[i - 1][j] > table[i][j - 1]) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace SequenceMatcher
}  // namespace ostrel
