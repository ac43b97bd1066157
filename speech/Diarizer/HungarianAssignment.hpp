#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::HungarianAssignment {

// Minimum-cost one-to-one assignment of an n-by-n integer cost matrix (row-major, at least
// n*n entries): the column given to each row.
std::vector<std::int64_t> solve(const std::vector<std::int64_t>& costSquare, std::int64_t n);

// Maximum-total-score assignment of a rectangular score matrix (every row as long as the
// first): one column per row, or -1 for a row left without one. Non-finite scores count
// one unit below the smallest finite score.
std::vector<std::int64_t> maxScoreAssignment(const std::vector<std::vector<double>>& scores);

}  // namespace ostrel::HungarianAssignment
