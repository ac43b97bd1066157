#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Centroid-linkage agglomerative clustering of n row-major vectors of `dim` doubles. On
// success (0) `out` holds n - 1 rows (smaller id, larger id, centroid distance, size), one per
// merge in merge order. Failures are status codes and never exceptions: 1 null pointer or
// dim 0, 2 a size of 2^31 or more, 3 too little output room (4n - 4), 4 out of memory,
// 5 a NaN distance or other standard exception, 255 anything else.
extern "C" std::int32_t fastcluster_compute_centroid_linkage(const double* data, std::size_t n, std::size_t dim,
                                                             double* out, std::size_t outCapacity);

namespace ostrel::fastcluster {

// A binary min-heap of node ids keyed by an external array (the nodes' nearest distances).
class binary_min_heap {
public:
    binary_min_heap(std::vector<double>& keys, std::int32_t positions, std::int32_t nodes);
    // Holds nodes 1 ... count in id order, then restores the heap order.
    void heapify(std::int32_t count);
    std::int32_t top() const { return positionToNode_[0]; }
    // After the node's key grew.
    void updateLarger(std::int32_t node);
    void remove(int node);
    // `newNode` takes the place of `oldNode` in the heap with the key `value`.
    void replace(int oldNode, int newNode, double value);
    std::int32_t size() const { return size_; }

private:
    double H(std::int32_t p) const { return keys_[static_cast<std::size_t>(positionToNode_[static_cast<std::size_t>(p)])]; }
    void swapPositions(std::int32_t a, std::int32_t b);
    void siftDown(std::int32_t p);
    void siftUp(std::int32_t p);

    std::vector<double>& keys_;
    std::int32_t size_ = 0;
    std::vector<std::int32_t> positionToNode_;
    std::vector<std::int32_t> nodeToPosition_;
};

}  // namespace ostrel::fastcluster
