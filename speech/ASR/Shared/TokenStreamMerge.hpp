#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

// Joins the token streams of two overlapping audio windows into one, so that the words spoken in
// the overlap appear once.
namespace TokenStreamMerge {

using Tokens = std::vector<std::int64_t>;

// How many tokens of each side were decoded from the overlapping audio (estimates from each
// window's token rate); used to split the overlap in the middle when no common run is found.
struct OverlapEstimate {
    std::size_t prefixTokens = 0;  // at the end of the prefix
    std::size_t suffixTokens = 0;  // at the start of the suffix
};

// The overlap tokens of a window: its token count times the share of its samples that overlap,
// rounded to the nearest token.
std::size_t overlapTokens(std::size_t windowTokens, std::size_t windowSamples, std::size_t overlapSamples);

// The longest run of tokens that the last `windowTokens` of the prefix and the first
// `windowTokens` of the suffix share (the first found of equal runs: earliest end in the prefix's
// tail, then in the suffix's head). When it holds at least `minMatch` tokens the prefix is kept up
// to the end of the run and the suffix from just after it. Otherwise the overlap is split in the
// middle by `estimate` (half of each side's overlap tokens dropped), or, with no estimate, the
// streams are joined whole. An empty side gives the other side.
Tokens merge(const Tokens& prefix, const Tokens& suffix, std::size_t windowTokens, std::size_t minMatch,
             const std::optional<OverlapEstimate>& estimate = std::nullopt);

}  // namespace TokenStreamMerge

}  // namespace ostrel
