#include "speech/Diarizer/Offline/Clustering/KMeansClustering.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "speech/Shared/AppLogger.hpp"

namespace ostrel::KMeansClustering {

namespace {

const AppLogger& logger() {
    static const AppLogger l("KMeansClustering");
    return l;
}

std::vector<std::vector<double>> normalizeEmbeddings(const std::vector<std::vector<double>>& embeddings) {
    std::vector<std::vector<double>> out = embeddings;
    for (auto& v : out) {
        double sum = 0;
        for (double x : v) sum += x * x;
        const double norm = std::sqrt(sum);
        if (norm > 1e-10)
            for (double& x : v) x /= norm;
    }
    return out;
}

double squaredDistance(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return std::numeric_limits<double>::max();
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

std::vector<std::int64_t> assignToCentroids(const std::vector<std::vector<double>>& vectors,
                                            const std::vector<std::vector<double>>& centroids) {
    std::vector<std::int64_t> labels(vectors.size(), 0);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < centroids.size(); ++k) {
            const double d = squaredDistance(vectors[i], centroids[k]);
            if (d < best) best = d, labels[i] = static_cast<std::int64_t>(k);
        }
    }
    return labels;
}

std::vector<std::vector<double>> updateCentroids(const std::vector<std::vector<double>>& vectors,
                                                 const std::vector<std::int64_t>& labels, std::int64_t k,
                                                 std::size_t dimension, SeededRNG& rng) {
    std::vector<std::vector<double>> sums(static_cast<std::size_t>(k), std::vector<double>(dimension, 0.0));
    std::vector<std::int64_t> counts(static_cast<std::size_t>(k), 0);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        const auto c = static_cast<std::size_t>(labels[i]);
        for (std::size_t d = 0; d < std::min(dimension, vectors[i].size()); ++d) sums[c][d] += vectors[i][d];
        ++counts[c];
    }
    for (std::size_t c = 0; c < sums.size(); ++c) {
        if (counts[c] > 0) {
            const double r = 1.0 / static_cast<double>(counts[c]);
            for (double& x : sums[c]) x *= r;
        } else {
            sums[c] = vectors[static_cast<std::size_t>(rng.below(vectors.size()))];
        }
    }
    return sums;
}

double inertia(const std::vector<std::vector<double>>& normalized, const Result& r) {
    double total = 0;
    for (std::size_t i = 0; i < normalized.size(); ++i) {
        const auto c = r.clusters[i];
        if (c < 0 || c >= static_cast<std::int64_t>(r.centroids.size())) continue;
        const auto& centroid = r.centroids[static_cast<std::size_t>(c)];
        total += centroid.size() != normalized[i].size() ? std::numeric_limits<double>::max()
                                                          : squaredDistance(normalized[i], centroid);
    }
    return total;
}

}  // namespace

std::uint64_t SeededRNG::next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state;
}

std::uint64_t SeededRNG::below(std::uint64_t bound) {
    std::uint64_t x = next();
    unsigned __int128 m = static_cast<unsigned __int128>(x) * bound;
    auto low = static_cast<std::uint64_t>(m);
    if (low < bound) {
        const std::uint64_t t = (0 - bound) % bound;
        while (low < t) {
            x = next();
            m = static_cast<unsigned __int128>(x) * bound;
            low = static_cast<std::uint64_t>(m);
        }
    }
    return static_cast<std::uint64_t>(m >> 64);
}

Result clusterWithCentroids(const std::vector<std::vector<double>>& embeddings, std::int64_t numClusters,
                            std::int64_t maxIterations, std::optional<std::uint64_t> seed) {
    const auto n = static_cast<std::int64_t>(embeddings.size());
    if (n == 0) return {};
    const std::size_t d = embeddings.front().size();
    const std::int64_t k = std::min(n, numClusters);
    if (d == 0 || k <= 0) return {std::vector<std::int64_t>(static_cast<std::size_t>(n), 0), {}};
    if (numClusters >= n) {
        Result r;
        for (std::int64_t i = 0; i < n; ++i) r.clusters.push_back(i);
        r.centroids = embeddings;
        return r;
    }
    SeededRNG rng(seed);
    const auto vectors = normalizeEmbeddings(embeddings);
    std::vector<std::size_t> order(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    rng.shuffle(order);
    std::vector<std::vector<double>> centroids;
    for (std::int64_t c = 0; c < k; ++c) centroids.push_back(vectors[order[static_cast<std::size_t>(c)]]);
    std::vector<std::int64_t> labels(static_cast<std::size_t>(n), 0);
    if (maxIterations <= 0) return {labels, centroids};
    for (std::int64_t i = 0;; ++i) {
        auto assigned = assignToCentroids(vectors, centroids);
        if (assigned == labels) return {assigned, centroids};
        labels = std::move(assigned);
        centroids = updateCentroids(vectors, labels, k, d, rng);
        if (i >= 81) logger().warning("K-Means slow convergence at iteration " + std::to_string(i + 1));
        if (i + 1 == maxIterations) return {labels, centroids};
    }
}

Result clusterWithCentroidsNInit(const std::vector<std::vector<double>>& embeddings, std::int64_t numClusters,
                                 std::int64_t maxIterations, std::int64_t nInit, std::uint64_t baseSeed) {
    const auto n = static_cast<std::int64_t>(embeddings.size());
    if (numClusters >= n || nInit < 2) return clusterWithCentroids(embeddings, numClusters, maxIterations, baseSeed);
    const auto normalized = normalizeEmbeddings(embeddings);
    std::optional<Result> best;
    double bestInertia = std::numeric_limits<double>::max();
    for (std::int64_t r = 0; r < nInit; ++r) {
        Result run = clusterWithCentroids(embeddings, numClusters, maxIterations, baseSeed + static_cast<std::uint64_t>(r));
        const double value = inertia(normalized, run);
        if (value < bestInertia) bestInertia = value, best = std::move(run);
    }
    return best ? *best : clusterWithCentroids(embeddings, numClusters, maxIterations, baseSeed);
}

}  // namespace ostrel::KMeansClustering
