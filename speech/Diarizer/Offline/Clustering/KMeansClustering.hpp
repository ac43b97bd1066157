#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

// Deterministic k-means on unit-length vectors with seeded restarts.
namespace KMeansClustering {

// A 64-bit linear congruential generator; the new state is each draw's output.
struct SeededRNG {
    std::uint64_t state = 0;
    explicit SeededRNG(std::optional<std::uint64_t> seed = std::nullopt) : state(seed.value_or(0)) {}
    std::uint64_t next();
    // Uniform below `bound` (> 0), without modulo bias.
    std::uint64_t below(std::uint64_t bound);
    template <class T>
    void shuffle(std::vector<T>& items) {
        if (items.size() < 2) return;
        for (std::size_t i = 0; i + 1 < items.size(); ++i) {
            const std::size_t r = static_cast<std::size_t>(below(items.size() - i));
            std::swap(items[i], items[i + r]);
        }
    }
};

struct Result {
    std::vector<std::int64_t> clusters;
    std::vector<std::vector<double>> centroids;
};

Result clusterWithCentroids(const std::vector<std::vector<double>>& embeddings, std::int64_t numClusters,
                            std::int64_t maxIterations, std::optional<std::uint64_t> seed = std::nullopt);
// The run of lowest inertia among nInit runs seeded baseSeed, baseSeed + 1, ...
Result clusterWithCentroidsNInit(const std::vector<std::vector<double>>& embeddings, std::int64_t numClusters,
                                 std::int64_t maxIterations, std::int64_t nInit, std::uint64_t baseSeed);

}  // namespace KMeansClustering

}  // namespace ostrel
