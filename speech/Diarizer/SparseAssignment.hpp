#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::SparseAssignment {

// A pair that may be matched, and what matching it is worth (positive).
struct Pair {
    std::size_t row = 0;
    std::size_t column = 0;
    std::int64_t weight = 0;
};

// The one-to-one matching of rows to columns with the largest total weight, using only the
// pairs given: the column of each row, or -1 for a row left unmatched. Exact, like a dense
// assignment over a matrix of zeros where no pair is given, but its work grows with the pairs
// along the augmenting paths, not with rows times columns. A pair listed twice counts once,
// with its larger weight; pairs of no positive weight are never matched.
std::vector<std::int64_t> maxWeightMatching(std::size_t rows, std::size_t columns, const std::vector<Pair>& pairs);

}  // namespace ostrel::SparseAssignment
