#pragma once
// Build-time checks of a grammar before it is bundled.

#include "Builder.hpp"

#include <string>
#include <vector>

namespace grammarc {

// The problems found (empty when the grammar may be bundled): a start state,
// arcs sorted by input label, byte labels (0..255), finite arc weights, a final
// state whose weights are finite, and no input-epsilon cycle of negative weight.
std::vector<std::string> check(const Fst& f);

}  // namespace grammarc
