#pragma once

#include <cstdint>
#include <vector>

#include "speech/Diarizer/Core/DiarizerTypes.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel::OfflineClusteringStage {

// Indices of the embeddings whose values are all finite; all indices when none is.
std::vector<std::size_t> selectTrainingEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings);
std::vector<std::vector<double>> computeCentroids(const std::vector<std::vector<double>>& trainingEmbeddings,
                                                  const VBxOutput& vbxOutput,
                                                  const std::vector<std::int64_t>& initialClusters);
// One mean per label, in ascending label order.
std::vector<std::vector<double>> computeCentroidsFromClusters(const std::vector<std::vector<double>>& embeddings,
                                                              const std::vector<std::int64_t>& clusters);
std::vector<std::vector<double>> computeFallbackCentroids(const std::vector<std::vector<double>>& vectors);
std::vector<std::vector<double>> centroidScores(const std::vector<std::vector<double>>& embeddingFeatures,
                                                const std::vector<std::vector<double>>& centroids);
std::vector<std::int64_t> assignEmbeddings(const std::vector<std::vector<double>>& embeddingFeatures,
                                           const std::vector<std::vector<double>>& centroids);
// numChunks x numSpeakers centroid indices, -2 where no embedding was placed.
std::vector<std::vector<std::int64_t>> buildChunkAssignments(const SegmentationOutput& segmentation,
                                                             const std::vector<TimedEmbedding>& timedEmbeddings,
                                                             const std::vector<std::int64_t>& assignments,
                                                             std::int64_t clusterCount);
std::vector<ChunkEmbedding> buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings,
                                                       const std::vector<std::int64_t>& assignments,
                                                       const AppLogger& logger);

}  // namespace ostrel::OfflineClusteringStage
