#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

// Joins the token streams of two overlapping audio windows into one, so that the words spoken in
// the overlap appear once.
namespace TokenStreamMerge {

using Tokens = std::vector<std::int64_t>;

// The longest run of tokens that the last `windowTokens` of the prefix and the first
// `windowTokens` of the suffix share (of equal runs the first found: earliest end in the prefix's
// tail, then in the suffix's head). When it holds at least `minMatch` tokens the result is the
// whole prefix followed by the suffix after the run; otherwise the whole prefix followed by the
// whole suffix. The prefix is never shortened. An empty side gives the other side.
Tokens merge(const Tokens& prefix, const Tokens& suffix, std::size_t windowTokens, std::size_t minMatch);

}  // namespace TokenStreamMerge

}  // namespace ostrel
