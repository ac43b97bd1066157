#pragma once

#include <cstdint>
#include <vector>

#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

// The warm start of offline clustering: centroid-linkage agglomerative clustering of unit-length
// embeddings, cut at a distance threshold, clusters numbered by first appearance.
class AHCClustering {
public:
    explicit AHCClustering(AppLogger logger = AppLogger("OfflineAHC")) : logger_(std::move(logger)) {}

    std::vector<std::int64_t> cluster(const std::vector<std::vector<double>>& embeddingFeatures, double threshold) const;

    // Labels of the cut of an n-leaf linkage (rows of 4) at the threshold, before renumbering.
    static std::vector<std::int64_t> assignmentsFromDendrogram(const std::vector<double>& linkage, std::int64_t count,
                                                               double distanceThreshold);
    static std::vector<std::int64_t> remapClusterIds(const std::vector<std::int64_t>& labels);

private:
    double clampDistanceThreshold(double threshold) const;
    AppLogger logger_;
};

}  // namespace ostrel
