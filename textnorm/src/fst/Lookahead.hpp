#pragma once
// What each grammar state can read first, so that a composition never makes
// states that cannot read the next byte of the text.

#include "fst/Grammar.hpp"

#include <vector>

namespace lexnorm::fst {

// Per state, the bytes of its own arcs and of every state it reaches through
// input-epsilon arcs, and whether those arcs reach a final state.
std::vector<FirstBytes> firstBytes(const Grammar& g);

}  // namespace lexnorm::fst
