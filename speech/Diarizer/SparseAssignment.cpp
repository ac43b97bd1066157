#include "speech/Diarizer/SparseAssignment.hpp"

#include <algorithm>
#include <limits>
#include <queue>
#include <stdexcept>
#include <tuple>

namespace ostrel::SparseAssignment {

namespace {

struct Arc {
    std::size_t column;
    std::int64_t cost;
};

}  // namespace

// Shortest augmenting paths, one row at a time, with dual potentials (the method of a dense
// rectangular assignment, over adjacency lists). Each row also owns a column of its own that
// means "unmatched": a real pair of weight w costs M - w and the row's own column costs M, so
// every cost is non-negative and the cheapest complete assignment is the heaviest matching.
std::vector<std::int64_t> maxWeightMatching(std::size_t rows, std::size_t columns, const std::vector<Pair>& pairs) {
    std::int64_t M = 0;
    for (const auto& p : pairs) {
        if (p.row >= rows || p.column >= columns) throw std::invalid_argument("pair outside the matrix");
        M = std::max(M, p.weight);
    }
    std::vector<std::vector<Arc>> arcs(rows);
    for (const auto& p : pairs)
        if (p.weight > 0) arcs[p.row].push_back({p.column, M - p.weight});
    for (std::size_t r = 0; r < rows; ++r) {
        auto& a = arcs[r];
        std::sort(a.begin(), a.end(), [](const Arc& x, const Arc& y) { return std::tie(x.column, x.cost) < std::tie(y.column, y.cost); });
        a.erase(std::unique(a.begin(), a.end(), [](const Arc& x, const Arc& y) { return x.column == y.column; }), a.end());
        a.push_back({columns + r, M});  // the row's own "unmatched" column
    }

    constexpr std::int64_t INF = std::numeric_limits<std::int64_t>::max() / 4;
    const std::size_t allColumns = columns + rows;
    std::vector<std::int64_t> u(rows, 0), v(allColumns, 0), dist(allColumns, INF);
    std::vector<std::int64_t> col4row(rows, -1), row4col(allColumns, -1);
    std::vector<std::size_t> path(allColumns, 0);
    std::vector<char> scanned(allColumns, 0);
    std::vector<std::size_t> touched, scannedColumns, visitedRows;
    // (distance, 1 when the column is taken, column): free columns first among equals.
    using Entry = std::tuple<std::int64_t, int, std::size_t>;
    for (std::size_t current = 0; current < rows; ++current) {
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
        std::int64_t minVal = 0;
        std::size_t i = current;
        std::int64_t sink = -1;
        while (sink < 0) {
            visitedRows.push_back(i);
            for (const auto& [j, cost] : arcs[i]) {
                if (scanned[j]) continue;
                const std::int64_t reduced = minVal + cost - u[i] - v[j];
                if (reduced < dist[j]) {
                    if (dist[j] == INF) touched.push_back(j);
                    dist[j] = reduced;
                    path[j] = i;
                    heap.emplace(reduced, row4col[j] >= 0 ? 1 : 0, j);
                }
            }
            std::size_t j = 0;
            for (;;) {  // the row's own column is always reachable, so the heap never runs dry
                const auto [d, taken, column] = heap.top();
                heap.pop();
                if (!scanned[column] && d == dist[column]) {
                    j = column;
                    break;
                }
            }
            minVal = dist[j];
            scanned[j] = 1;
            scannedColumns.push_back(j);
            if (row4col[j] < 0) sink = static_cast<std::int64_t>(j);
            else i = static_cast<std::size_t>(row4col[j]);
        }
        u[current] += minVal;
        for (const std::size_t r : visitedRows)
            if (r != current) u[r] += minVal - dist[static_cast<std::size_t>(col4row[r])];
        for (const std::size_t j : scannedColumns) v[j] -= minVal - dist[j];
        for (std::size_t j = static_cast<std::size_t>(sink);;) {
            const std::size_t r = path[j];
            row4col[j] = static_cast<std::int64_t>(r);
            const std::int64_t before = col4row[r];
            col4row[r] = static_cast<std::int64_t>(j);
            if (r == current) break;
            j = static_cast<std::size_t>(before);
        }
        for (const std::size_t j : touched) dist[j] = INF;
        for (const std::size_t j : scannedColumns) scanned[j] = 0;
        touched.clear();
        scannedColumns.clear();
        visitedRows.clear();
    }
    std::vector<std::int64_t> out(rows, -1);
    for (std::size_t r = 0; r < rows; ++r)
        if (col4row[r] >= 0 && static_cast<std::size_t>(col4row[r]) < columns) out[r] = col4row[r];
    return out;
}

}  // namespace ostrel::SparseAssignment
