#pragma once

#include <cstddef>

namespace platform::ml {

// The products of one row `a` of `k` values with the rows [first, last) of a matrix `w` of `k`
// columns, stored row after row: y[n] = a · w[n] (+ bias[n] when `bias` is given). Each result
// is summed in the same order on every machine and for any split of the rows, so the results
// do not depend on the processor or on how many threads share the rows.
void rowProducts(const float* a, const float* w, std::size_t k, const float* bias, float* y, std::size_t first,
                 std::size_t last);

// The same for two matrices side by side: y[n] = a · w[n] + b · r[n] (+ bias[n]), where `w` has
// `k` columns and `r` has `kr`.
void rowProducts2(const float* a, const float* w, std::size_t k, const float* b, const float* r, std::size_t kr,
                  const float* bias, float* y, std::size_t first, std::size_t last);

}  // namespace platform::ml
