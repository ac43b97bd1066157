#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::ConstrainedClusterAssignment {

// Per chunk, the best one-to-one assignment of its embeddings to clusters (highest total
// score), so that two local speakers of one chunk never share a cluster; -2 for an embedding
// left without one. `scores` and `chunkIndices` have one entry per embedding.
std::vector<std::int64_t> assign(const std::vector<std::vector<double>>& scores,
                                 const std::vector<std::int64_t>& chunkIndices);

}  // namespace ostrel::ConstrainedClusterAssignment
