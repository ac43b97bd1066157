#include "speech/Diarizer/HungarianAssignment.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ostrel::HungarianAssignment {

std::vector<std::int64_t> solve(const std::vector<std::int64_t>& cost, std::int64_t n) {
    if (n <= 0) return {};
    if (static_cast<std::int64_t>(cost.size()) < n * n)
        throw std::invalid_argument("cost matrix holds fewer than n*n entries");
    constexpr std::int64_t INF = 2305843009213693951LL;
    const auto N = static_cast<std::size_t>(n);
    std::vector<std::int64_t> u(N + 1, 0), v(N + 1, 0), p(N + 1, 0), way(N + 1, 0);
    for (std::size_t i = 1; i <= N; ++i) {
        p[0] = static_cast<std::int64_t>(i);
        std::size_t j0 = 0;
        std::vector<std::int64_t> minv(N + 1, INF);
        std::vector<bool> used(N + 1, false);
        do {
            used[j0] = true;
            const auto i0 = static_cast<std::size_t>(p[j0]);
            std::int64_t delta = INF;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= N; ++j) {
                if (used[j]) continue;
                const std::int64_t cur = cost[(i0 - 1) * N + (j - 1)] - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = static_cast<std::int64_t>(j0);
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (std::size_t j = 0; j <= N; ++j) {
                if (used[j]) {
                    u[static_cast<std::size_t>(p[j])] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        do {
            const auto j1 = static_cast<std::size_t>(way[j0]);
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<std::int64_t> result(N, -1);
    for (std::size_t j = 1; j <= N; ++j)
        if (p[j] != 0) result[static_cast<std::size_t>(p[j] - 1)] = static_cast<std::int64_t>(j - 1);
    return result;
}

std::vector<std::int64_t> maxScoreAssignment(const std::vector<std::vector<double>>& scores) {
    if (scores.empty()) return {};
    const std::size_t rows = scores.size(), cols = scores[0].size();
    if (cols == 0) return std::vector<std::int64_t>(rows, -1);
    bool anyFinite = false;
    double maxScore = 0, minScore = 0;
    for (const auto& row : scores) {
        if (row.size() != cols) throw std::invalid_argument("score rows differ in length");
        for (double s : row) {
            if (!std::isfinite(s)) continue;
            if (!anyFinite) maxScore = minScore = s, anyFinite = true;
            maxScore = std::max(maxScore, s);
            minScore = std::min(minScore, s);
        }
    }
    const double fill = anyFinite ? minScore - 1.0 : -1.0;
    if (!anyFinite) maxScore = 0.0;
    const std::size_t n = std::max(rows, cols);
    std::vector<std::int64_t> cost(n * n, 0);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const double s = std::isfinite(scores[r][c]) ? scores[r][c] : fill;
            cost[r * n + c] = static_cast<std::int64_t>(std::llround((maxScore - s) * 1'000'000.0));
        }
    const auto solved = solve(cost, static_cast<std::int64_t>(n));
    std::vector<std::int64_t> out(rows, -1);
    for (std::size_t r = 0; r < rows; ++r)
        if (solved[r] >= 0 && solved[r] < static_cast<std::int64_t>(cols)) out[r] = solved[r];
    return out;
}

}  // namespace ostrel::HungarianAssignment
