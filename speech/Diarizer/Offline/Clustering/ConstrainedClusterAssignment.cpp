#include "speech/Diarizer/Offline/Clustering/ConstrainedClusterAssignment.hpp"

#include <map>

#include "speech/Diarizer/HungarianAssignment.hpp"

namespace ostrel::ConstrainedClusterAssignment {

std::vector<std::int64_t> assign(const std::vector<std::vector<double>>& scores,
                                 const std::vector<std::int64_t>& chunkIndices) {
    const std::size_t n = std::min(scores.size(), chunkIndices.size());
    std::vector<std::int64_t> result(scores.size(), -2);
    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < n; ++i) groups[chunkIndices[i]].push_back(i);
    for (const auto& [chunk, members] : groups) {
        std::vector<std::vector<double>> matrix;
        matrix.reserve(members.size());
        for (auto i : members) matrix.push_back(scores[i]);
        const auto columns = HungarianAssignment::maxScoreAssignment(matrix);
        for (std::size_t m = 0; m < members.size() && m < columns.size(); ++m)
            result[members[m]] = columns[m] < 0 ? -2 : columns[m];
    }
    return result;
}

}  // namespace ostrel::ConstrainedClusterAssignment
