#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"

#include <set>

namespace ostrel {

std::int64_t VBxOutput::activeClusterCount() const {
    if (pi.empty()) return numClusters;
    std::int64_t n = 0;
    for (double p : pi)
        if (p > activeClusterEpsilon) ++n;
    return n;
}

std::int64_t VBxOutput::assignedClusterCount() const {
    if (gamma.empty()) return activeClusterCount();
    std::set<std::size_t> labels;
    for (const auto& row : gamma) {
        if (row.empty()) continue;
        std::size_t best = 0;
        for (std::size_t k = 1; k < row.size(); ++k)
            if (row[k] > row[best]) best = k;
        labels.insert(best);
    }
    return labels.empty() ? activeClusterCount() : static_cast<std::int64_t>(labels.size());
}

}  // namespace ostrel
