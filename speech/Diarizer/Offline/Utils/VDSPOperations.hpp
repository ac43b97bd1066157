#pragma once

#include <span>
#include <vector>

namespace ostrel::VDSPOperations {

// A unit-length copy: every element divided by max(norm, 1e-12); empty stays empty, zeros stay zeros.
std::vector<float> l2Normalize(std::span<const float> vector);

// ln(sum(exp(x))) computed around the largest element; -inf for an empty vector.
float logSumExp(std::span<const float> vector);

// Sum of squares (dot product of a vector with itself).
float sumOfSquares(std::span<const float> vector);

}  // namespace ostrel::VDSPOperations
