#pragma once

#include <cstdint>
#include <vector>

#include "platform/ml/MultiArray.hpp"

namespace ostrel {

// Greedy helper for logits of shape [batch, frames, vocabulary].
namespace LogitsArgmax {

// For each of the first `frames` frames of the first batch entry, the index of the largest
// logit (the first on ties). Frames are read at the array's own frame stride. Every element
// type is read as what it is (half, single or double precision, 32-bit integers). Callers pass
// a three-dimensional array and 0 <= frames <= its frame count.
std::vector<int> argmaxPerFrame(const platform::ml::MultiArray& logits, int frames);

}  // namespace LogitsArgmax

}  // namespace ostrel
