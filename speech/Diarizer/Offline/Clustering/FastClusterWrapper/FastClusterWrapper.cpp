#include "speech/Diarizer/Offline/Clustering/FastClusterWrapper/FastClusterWrapper.hpp"

#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

namespace ostrel::fastcluster {

binary_min_heap::binary_min_heap(std::vector<double>& keys, std::int32_t positions, std::int32_t nodes)
    : keys_(keys),
      positionToNode_(static_cast<std::size_t>(positions), 0),
      nodeToPosition_(static_cast<std::size_t>(nodes), 0) {}

void binary_min_heap::heapify(std::int32_t count) {
    size_ = count;
    for (std::int32_t p = 0; p < count; ++p) {
        positionToNode_[static_cast<std::size_t>(p)] = p + 1;
        nodeToPosition_[static_cast<std::size_t>(p + 1)] = p;
    }
    for (std::int32_t p = size_ / 2 - 1; p >= 0; --p) siftDown(p);
}

void binary_min_heap::swapPositions(std::int32_t a, std::int32_t b) {
    auto& na = positionToNode_[static_cast<std::size_t>(a)];
    auto& nb = positionToNode_[static_cast<std::size_t>(b)];
    std::swap(na, nb);
    nodeToPosition_[static_cast<std::size_t>(na)] = a;
    nodeToPosition_[static_cast<std::size_t>(nb)] = b;
}

void binary_min_heap::siftDown(std::int32_t p) {
    while (2 * p + 1 < size_) {
        std::int32_t c = 2 * p + 1;
        if (H(c) >= H(p)) {
            ++c;
            if (c >= size_ || H(c) >= H(p)) return;
        } else if (c + 1 < size_ && H(c + 1) < H(c)) {
            ++c;
        }
        swapPositions(p, c);
        p = c;
    }
}

void binary_min_heap::siftUp(std::int32_t p) {
    while (p > 0 && H(p) < H((p - 1) / 2)) {
        swapPositions(p, (p - 1) / 2);
        p = (p - 1) / 2;
    }
}

void binary_min_heap::updateLarger(std::int32_t node) { siftDown(nodeToPosition_[static_cast<std::size_t>(node)]); }

void binary_min_heap::remove(int node) {
    --size_;
    const std::int32_t p = nodeToPosition_[static_cast<std::size_t>(node)];
    if (p >= size_) return;  // the removed node was the last one
    const std::int32_t moved = positionToNode_[static_cast<std::size_t>(size_)];
    positionToNode_[static_cast<std::size_t>(p)] = moved;
    nodeToPosition_[static_cast<std::size_t>(moved)] = p;
    if (H(p) <= keys_[static_cast<std::size_t>(node)]) siftUp(p);
    else siftDown(p);
}

void binary_min_heap::replace(int oldNode, int newNode, double value) {
    const std::int32_t p = nodeToPosition_[static_cast<std::size_t>(oldNode)];
    positionToNode_[static_cast<std::size_t>(p)] = newNode;
    nodeToPosition_[static_cast<std::size_t>(newNode)] = p;
    const double oldKey = keys_[static_cast<std::size_t>(oldNode)];
    keys_[static_cast<std::size_t>(newNode)] = value;
    if (value <= oldKey) siftUp(p);
    else siftDown(p);
}

namespace {

struct nan_error {};

class CentroidDissimilarity {
public:
    CentroidDissimilarity(const double* data, std::int32_t n, std::int32_t dim)
        : data_(data), n_(n), dim_(dim),
          centroids_(static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(dim), 0.0),
          members_(static_cast<std::size_t>(2 * n - 1), 0) {
        for (std::int32_t i = 0; i < n; ++i) members_[static_cast<std::size_t>(i)] = 1;
    }

    const double* centroid(std::int32_t x) const {
        return x < n_ ? data_ + static_cast<std::size_t>(x) * static_cast<std::size_t>(dim_)
                      : centroids_.data() + static_cast<std::size_t>(x - n_) * static_cast<std::size_t>(dim_);
    }

    double sqeuclidean(std::int32_t a, std::int32_t b) const {
        const double* x = centroid(a);
        const double* y = centroid(b);
        double sum = 0;
        for (std::int32_t d = 0; d < dim_; ++d) {
            const double diff = x[d] - y[d];
            sum = std::fma(diff, diff, sum);
        }
        if (std::isnan(sum)) throw nan_error{};
        return sum;
    }

    void merge(std::int32_t a, std::int32_t b, std::int32_t into) {
        const double ca = members_[static_cast<std::size_t>(a)], cb = members_[static_cast<std::size_t>(b)];
        const double* x = centroid(a);
        const double* y = centroid(b);
        double* z = centroids_.data() + static_cast<std::size_t>(into - n_) * static_cast<std::size_t>(dim_);
        for (std::int32_t d = 0; d < dim_; ++d) z[d] = (ca * x[d] + cb * y[d]) / (ca + cb);
        members_[static_cast<std::size_t>(into)] = members_[static_cast<std::size_t>(a)] + members_[static_cast<std::size_t>(b)];
    }

private:
    const double* data_;
    std::int32_t n_, dim_;
    std::vector<double> centroids_;
    std::vector<std::int32_t> members_;
};

void linkage(const double* data, std::int32_t n, std::int32_t dim, double* out) {
    CentroidDissimilarity dist(data, n, dim);
    const auto nodes = static_cast<std::size_t>(2 * n - 2);
    std::vector<std::int32_t> nearest(nodes, 0);
    std::vector<double> minDistance(nodes, 0.0);
    std::vector<std::int32_t> succ(static_cast<std::size_t>(2 * n)), pred(static_cast<std::size_t>(2 * n));
    for (std::int32_t x = 0; x < 2 * n; ++x) succ[static_cast<std::size_t>(x)] = x + 1, pred[static_cast<std::size_t>(x)] = x - 1;
    std::int32_t start = 0;
    auto active = [&](std::int32_t x) { return succ[static_cast<std::size_t>(x)] != 0; };
    auto removeNode = [&](std::int32_t x) {
        if (x == start) {
            start = succ[static_cast<std::size_t>(x)];
        } else {
            const std::int32_t p = pred[static_cast<std::size_t>(x)], s = succ[static_cast<std::size_t>(x)];
            succ[static_cast<std::size_t>(p)] = s;
            pred[static_cast<std::size_t>(s)] = p;
        }
        succ[static_cast<std::size_t>(x)] = 0;
    };
    // Nearest active node below `node`: strictly smaller distances replace the best.
    auto nearestBelow = [&](std::int32_t node, std::int32_t& best) {
        double bestDistance = std::numeric_limits<double>::infinity();
        best = start;
        for (std::int32_t x = start; x < node; x = succ[static_cast<std::size_t>(x)]) {
            const double d = dist.sqeuclidean(node, x);
            if (d < bestDistance) bestDistance = d, best = x;
        }
        return bestDistance;
    };

    for (std::int32_t i = 1; i < n; ++i) {
        double best = dist.sqeuclidean(i, 0);
        std::int32_t at = 0;
        for (std::int32_t j = 1; j < i; ++j) {
            const double d = dist.sqeuclidean(i, j);
            if (d < best) best = d, at = j;
        }
        minDistance[static_cast<std::size_t>(i)] = best;
        nearest[static_cast<std::size_t>(i)] = at;
    }
    binary_min_heap heap(minDistance, n - 1, static_cast<std::int32_t>(nodes));
    heap.heapify(n - 1);

    struct Merge {
        std::int32_t a, b;
        double d;
    };
    std::vector<Merge> merges;
    merges.reserve(static_cast<std::size_t>(n - 1));
    for (std::int32_t i = n; i <= 2 * n - 2; ++i) {
        std::int32_t a = heap.top();
        while (!active(nearest[static_cast<std::size_t>(a)])) {
            std::int32_t nb = start;
            minDistance[static_cast<std::size_t>(a)] = nearestBelow(a, nb);
            nearest[static_cast<std::size_t>(a)] = nb;
            heap.updateLarger(a);
            a = heap.top();
        }
        const std::int32_t b = nearest[static_cast<std::size_t>(a)];
        removeNode(a);
        removeNode(b);
        merges.push_back({a, b, minDistance[static_cast<std::size_t>(a)]});
        if (i == 2 * n - 2) break;
        dist.merge(a, b, i);
        std::int32_t nb = start;
        const double d = nearestBelow(i, nb);
        nearest[static_cast<std::size_t>(i)] = nb;
        heap.remove(b > start ? b : start);
        heap.replace(a, i, d);
    }
    for (std::size_t k = 0; k < merges.size(); ++k) {
        const auto& m = merges[k];
        auto size = [&](std::int32_t x) { return x < n ? 1.0 : out[static_cast<std::size_t>(x - n) * 4 + 3]; };
        out[k * 4 + 0] = std::min(m.a, m.b);
        out[k * 4 + 1] = std::max(m.a, m.b);
        out[k * 4 + 2] = std::sqrt(m.d);
        out[k * 4 + 3] = size(m.a) + size(m.b);
    }
}

}  // namespace

}  // namespace ostrel::fastcluster

extern "C" std::int32_t fastcluster_compute_centroid_linkage(const double* data, std::size_t n, std::size_t dim,
                                                             double* out, std::size_t outCapacity) {
    if (!data || !out) return 1;
    if (n == 0) return 0;
    if (dim == 0) return 1;
    constexpr std::size_t limit = std::size_t{1} << 31;
    if (n >= limit || dim >= limit) return 2;
    if (outCapacity < 4 * n - 4) return 3;
    if (n == 1) return 0;
    try {
        ostrel::fastcluster::linkage(data, static_cast<std::int32_t>(n), static_cast<std::int32_t>(dim), out);
        return 0;
    } catch (const std::bad_alloc&) {
        return 4;
    } catch (const ostrel::fastcluster::nan_error&) {
        return 5;
    } catch (const std::exception&) {
        return 5;
    } catch (...) {
        return 255;
    }
}
