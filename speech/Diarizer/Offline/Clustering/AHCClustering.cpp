#include "speech/Diarizer/Offline/Clustering/AHCClustering.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "speech/Diarizer/Offline/Clustering/FastClusterWrapper/FastClusterWrapper.hpp"
#include "speech/Shared/Audio/DecimalText.hpp"

namespace ostrel {

double AHCClustering::clampDistanceThreshold(double threshold) const {
    if (std::isnan(threshold)) {
        logger_.warning("Clustering threshold is NaN; disabling AHC merging");
        return 0;
    }
    if (threshold < 0 || threshold > 2) {
        logger_.warning("Clustering threshold " + shortestDecimal(threshold) + " outside [0, 2]; clamping");
        return std::clamp(threshold, 0.0, 2.0);
    }
    return threshold;
}

std::vector<std::int64_t> AHCClustering::cluster(const std::vector<std::vector<double>>& features, double threshold) const {
    const std::size_t n = features.size();
    if (n == 0) return {};
    const std::size_t dim = features.front().size();
    if (dim == 0) return std::vector<std::int64_t>(n, 0);
    if (n == 1) return {0};
    std::vector<double> flat(n * dim, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = features[i];
        double sum = 0;
        for (std::size_t d = 0; d < std::min(dim, row.size()); ++d) sum += row[d] * row[d];
        const double scale = sum > 0 ? 1.0 / std::sqrt(sum) : 0.0;
        for (std::size_t d = 0; d < std::min(dim, row.size()); ++d) flat[i * dim + d] = row[d] * scale;
    }
    std::vector<double> linkage(4 * n - 4, 0.0);
    const std::int32_t status = fastcluster_compute_centroid_linkage(flat.data(), n, dim, linkage.data(), linkage.size());
    if (status != 0) {
        logger_.error("fastcluster failed with status " + std::to_string(static_cast<std::uint32_t>(status)));
        std::vector<std::int64_t> singletons(n);
        for (std::size_t i = 0; i < n; ++i) singletons[i] = static_cast<std::int64_t>(i);
        return singletons;
    }
    const double cut = clampDistanceThreshold(threshold);
    return remapClusterIds(assignmentsFromDendrogram(linkage, static_cast<std::int64_t>(n), cut));
}

std::vector<std::int64_t> AHCClustering::assignmentsFromDendrogram(const std::vector<double>& linkage, std::int64_t n,
                                                                   double threshold) {
    if (n < 1) return {};
    if (n == 1) return {0};
    const auto total = static_cast<std::size_t>(2 * n - 1);
    std::vector<std::int64_t> left(total, -1), right(total, -1);
    std::vector<double> height(total, 0.0);
    for (std::int64_t k = 0; k < n - 1; ++k) {
        const auto id = static_cast<std::size_t>(n + k);
        left[id] = static_cast<std::int64_t>(linkage[static_cast<std::size_t>(k * 4)]);
        right[id] = static_cast<std::int64_t>(linkage[static_cast<std::size_t>(k * 4 + 1)]);
        height[id] = linkage[static_cast<std::size_t>(k * 4 + 2)];
    }
    std::vector<std::int64_t> labels(static_cast<std::size_t>(n), -1);
    std::int64_t next = 0;
    auto labelSubtree = [&](std::int64_t root, std::int64_t label) {
        std::vector<std::int64_t> stack{root};
        while (!stack.empty()) {
            const std::int64_t x = stack.back();
            stack.pop_back();
            if (x < 0) continue;
            if (x < n) labels[static_cast<std::size_t>(x)] = label;
            else stack.push_back(left[static_cast<std::size_t>(x)]), stack.push_back(right[static_cast<std::size_t>(x)]);
        }
    };
    std::vector<std::int64_t> stack{2 * n - 2};
    while (!stack.empty()) {
        const std::int64_t x = stack.back();
        stack.pop_back();
        if (x < 0) continue;
        if (x >= n) {
            if (height[static_cast<std::size_t>(x)] <= threshold) labelSubtree(x, next++);
            else stack.push_back(left[static_cast<std::size_t>(x)]), stack.push_back(right[static_cast<std::size_t>(x)]);
        } else if (labels[static_cast<std::size_t>(x)] < 0) {
            labels[static_cast<std::size_t>(x)] = next++;
        }
    }
    for (auto& l : labels)
        if (l < 0) l = next++;
    return labels;
}

std::vector<std::int64_t> AHCClustering::remapClusterIds(const std::vector<std::int64_t>& labels) {
    std::map<std::int64_t, std::int64_t> ids;
    std::vector<std::int64_t> out;
    out.reserve(labels.size());
    for (auto l : labels) {
        auto it = ids.find(l);
        if (it == ids.end()) it = ids.emplace(l, static_cast<std::int64_t>(ids.size())).first;
        out.push_back(it->second);
    }
    return out;
}

}  // namespace ostrel
