#include "speech/Diarizer/Offline/Core/OfflineClusteringStage.hpp"

#include <cblas.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

#include "speech/Diarizer/Offline/Clustering/AHCClustering.hpp"
#include "speech/Diarizer/Offline/Clustering/ConstrainedClusterAssignment.hpp"
#include "speech/Diarizer/Offline/Clustering/SpeakerCountConstraints.hpp"
#include "speech/Diarizer/Offline/Clustering/VBxClustering.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerManager.hpp"
#include "speech/Diarizer/Offline/Core/OfflineReconstruction.hpp"
#include "speech/Diarizer/Offline/Extraction/OfflineEmbeddingExtractor.hpp"
#include "speech/Diarizer/Offline/Extraction/PLDATransform.hpp"

namespace ostrel {

namespace OfflineClusteringStage {

namespace {

bool finite32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

std::vector<double> unit(const std::vector<double>& v) {
    double sq = 0;
    for (double x : v) sq += x * x;
    if (!(sq > 0)) return v;
    std::vector<double> out = v;
    const double r = 1.0 / std::sqrt(sq);
    for (double& x : out) x *= r;
    return out;
}

}  // namespace

std::vector<std::size_t> selectTrainingEmbeddings(const std::vector<TimedEmbedding>& timed) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < timed.size(); ++i) {
        bool ok = true;
        for (float v : timed[i].embedding256) ok = ok && finite32(v);
        if (ok) out.push_back(i);
    }
    if (out.empty())
        for (std::size_t i = 0; i < timed.size(); ++i) out.push_back(i);
    return out;
}

std::vector<std::vector<double>> computeCentroids(const std::vector<std::vector<double>>& training,
                                                  const VBxOutput& vbx, const std::vector<std::int64_t>& initialClusters) {
    if (training.empty()) return {};
    const std::size_t d = training.front().size();
    if (vbx.wasAdjusted && !vbx.centroids.empty()) return vbx.centroids;
    if (!vbx.gamma.empty() && !vbx.pi.empty()) {
        std::vector<std::vector<double>> centroids;
        const std::size_t rows = std::min(training.size(), vbx.gamma.size());
        for (std::size_t k = 0; k < vbx.pi.size(); ++k) {
            if (!(vbx.pi.at(k) > VBxOutput::activeClusterEpsilon)) continue;
            std::vector<double> sum(d, 0.0);
            double weight = 0;
            for (std::size_t i = 0; i < rows; ++i) {
                if (k >= vbx.gamma[i].size()) continue;
                const double g = vbx.gamma[i][k];
                if (!(g > 0) || training[i].size() != d) continue;
                cblas_daxpy(static_cast<int>(d), g, training[i].data(), 1, sum.data(), 1);
                weight += g;
            }
            if (weight > 0)
                for (double& x : sum) x /= weight;
            else
                sum.assign(d, 0.0);
            centroids.push_back(std::move(sum));
        }
        if (!centroids.empty()) return centroids;
    }
    return computeCentroidsFromClusters(training, initialClusters);
}

std::vector<std::vector<double>> computeCentroidsFromClusters(const std::vector<std::vector<double>>& embeddings,
                                                              const std::vector<std::int64_t>& clusters) {
    if (embeddings.empty() || embeddings.size() != clusters.size()) return {};
    std::map<std::int64_t, std::pair<std::vector<double>, std::int64_t>> sums;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        auto& [sum, count] = sums[clusters[i]];
        if (sum.empty()) sum.assign(embeddings[i].size(), 0.0);
        for (std::size_t j = 0; j < std::min(sum.size(), embeddings[i].size()); ++j) sum[j] += embeddings[i][j];
        ++count;
    }
    std::vector<std::vector<double>> out;
    for (auto& [label, entry] : sums) {
        for (double& x : entry.first) x /= static_cast<double>(entry.second);
        out.push_back(std::move(entry.first));
    }
    return out;
}

std::vector<std::vector<double>> computeFallbackCentroids(const std::vector<std::vector<double>>& vectors) {
    if (vectors.empty()) return {};
    std::vector<double> mean(vectors.front().size(), 0.0);
    for (const auto& v : vectors)
        for (std::size_t j = 0; j < std::min(mean.size(), v.size()); ++j) mean[j] += v[j];
    cblas_dscal(static_cast<int>(mean.size()), 1.0 / static_cast<double>(vectors.size()), mean.data(), 1);
    return {mean};
}

std::vector<std::vector<double>> centroidScores(const std::vector<std::vector<double>>& features,
                                                const std::vector<std::vector<double>>& centroids) {
    std::vector<std::vector<double>> units;
    for (const auto& c : centroids) units.push_back(unit(c));
    std::vector<std::vector<double>> scores;
    scores.reserve(features.size());
    for (const auto& f : features) {
        const auto e = unit(f);
        std::vector<double> row;
        for (const auto& c : units)
            row.push_back(!e.empty() && e.size() == c.size()
                              ? cblas_ddot(static_cast<int>(e.size()), e.data(), 1, c.data(), 1)
                              : 0.0);
        scores.push_back(std::move(row));
    }
    return scores;
}

std::vector<std::int64_t> assignEmbeddings(const std::vector<std::vector<double>>& features,
                                           const std::vector<std::vector<double>>& centroids) {
    if (features.empty()) return {};
    if (centroids.empty()) return std::vector<std::int64_t>(features.size(), 0);
    std::vector<std::int64_t> out;
    for (const auto& row : centroidScores(features, centroids)) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < row.size(); ++k)
            if (row[k] > row[best]) best = k;
        out.push_back(static_cast<std::int64_t>(best));
    }
    return out;
}

std::vector<std::vector<std::int64_t>> buildChunkAssignments(const SegmentationOutput& seg,
                                                             const std::vector<TimedEmbedding>& timed,
                                                             const std::vector<std::int64_t>& assignments,
                                                             std::int64_t clusterCount) {
    std::vector<std::vector<std::int64_t>> table(
        static_cast<std::size_t>(std::max<std::int64_t>(0, seg.numChunks)),
        std::vector<std::int64_t>(static_cast<std::size_t>(std::max<std::int64_t>(0, seg.numSpeakers)), -2));
    for (std::size_t i = 0; i < std::min(timed.size(), assignments.size()); ++i) {
        const auto c = timed[i].chunkIndex, s = timed[i].speakerIndex, a = assignments[i];
        if (c < 0 || c >= seg.numChunks || s < 0 || s >= seg.numSpeakers || a < 0 || a >= clusterCount) continue;
        table[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)] = a;
    }
    return table;
}

std::vector<ChunkEmbedding> buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timed,
                                                       const std::vector<std::int64_t>& assignments,
                                                       const AppLogger& logger) {
    if (timed.size() != assignments.size()) {
        logger.warning("buildPublicChunkEmbeddings: timedEmbeddings.count (" + std::to_string(timed.size()) + ") " +
                       "!= assignments.count (" + std::to_string(assignments.size()) + "); chunkEmbeddings will be empty");
        return {};
    }
    std::vector<ChunkEmbedding> out;
    for (std::size_t i = 0; i < timed.size(); ++i) {
        const auto& t = timed[i];
        ChunkEmbedding c;
        c.speakerId = "S" + std::to_string(assignments[i] + 1);
        c.chunkIndex = t.chunkIndex;
        c.speakerIndex = t.speakerIndex;
        c.startTimeSeconds = t.startTime;
        c.endTimeSeconds = t.endTime;
        c.embedding256 = t.embedding256;
        c.rho128 = t.rho128;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace OfflineClusteringStage

DiarizationResult OfflineDiarizerManager::cluster(const PreparedDiarization& prepared) const {
    namespace S = OfflineClusteringStage;
    using Clock = std::chrono::steady_clock;
    if (!models_) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    const auto callStart = Clock::now();
    const PLDATransform plda(models_->pldaRhoModel, models_->pldaPsi);
    const auto& timed = prepared.timedEmbeddings;
    if (timed.empty()) throw OfflineDiarizationError::noSpeechDetected();

    std::vector<std::vector<double>> features, rho;
    for (const auto& t : timed) {
        features.emplace_back(t.embedding256.begin(), t.embedding256.end());
        rho.push_back(t.rho128);
    }
    const auto clusteringStart = Clock::now();
    const auto indices = S::selectTrainingEmbeddings(timed);
    std::vector<std::vector<double>> training, trainingRho;
    for (auto i : indices) training.push_back(features[i]), trainingRho.push_back(rho[i]);
    logger_.debug("Clustering will use " + std::to_string(training.size()) + "/" + std::to_string(timed.size()) +
                  " embeddings (NaN filtered)");

    std::vector<std::int64_t> initial;
    if (training.size() >= 2) initial = AHCClustering(AppLogger("OfflineAHC")).cluster(training, config_.clustering.threshold);
    else if (training.size() == 1) initial = {0};

    VBxOutput vbx;
    if (!trainingRho.empty() && !initial.empty()) {
        std::optional<SpeakerCountConstraints> constraints;
        const auto& c = config_.clustering;
        if (c.numSpeakers || c.minSpeakers || c.maxSpeakers)
            constraints = SpeakerCountConstraints::resolve(static_cast<std::int64_t>(training.size()), c.numSpeakers,
                                                           c.minSpeakers, c.maxSpeakers);
        const VBxClustering clustering(config_, plda, AppLogger("OfflineVBx"));
        vbx = VBxClustering::applyConstraints(clustering.refine(trainingRho, initial), training, constraints);
    } else {
        vbx.hardClusters = {initial};
        std::int64_t largest = -1;
        for (auto l : initial) largest = std::max(largest, l);
        vbx.numClusters = largest + 1;
    }
    std::vector<std::int64_t> chunkIndices;
    for (const auto& t : timed) chunkIndices.push_back(t.chunkIndex);
    auto centroids = S::computeCentroids(training, vbx, initial);
    if (centroids.empty()) centroids = S::computeFallbackCentroids(features);
    std::vector<std::int64_t> assignments;
    if (config_.clustering.constrainedAssignment && !vbx.wasAdjusted && centroids.size() >= 2)
        assignments = ConstrainedClusterAssignment::assign(S::centroidScores(features, centroids), chunkIndices);
    else
        assignments = S::assignEmbeddings(features, centroids);
    const auto K = static_cast<std::int64_t>(centroids.size());
    const auto table = S::buildChunkAssignments(prepared.segmentation, timed, assignments, K);
    const double clusteringSeconds = std::chrono::duration<double>(Clock::now() - clusteringStart).count();
    if (!assignments.empty()) {
        std::map<std::int64_t, std::int64_t> histogram;
        for (auto a : assignments) ++histogram[a];
        std::string text = "[";
        bool first = true;
        for (const auto& [k, n] : histogram) text += (first ? "" : ", ") + std::to_string(k) + ": " + std::to_string(n), first = false;
        logger_.debug("Clustering completed in " + std::to_string(clusteringSeconds) + "s with " + std::to_string(K) +
                      " centroids (assignment histogram: " + text + "])");
    } else {
        logger_.debug("Clustering completed in " + std::to_string(clusteringSeconds) + "s with no assignments");
    }

    OfflineReconstruction::SpanEmbedder spanEmbedder;
    std::shared_ptr<OfflineEmbeddingExtractor> spanExtractor;
    if (config_.zeroVoteReembed.enabled && !centroids.empty()) {
        spanExtractor = std::make_shared<OfflineEmbeddingExtractor>(models_->fbankModel, models_->embeddingModel, plda, config_);
        auto source = prepared.audioSource;
        spanEmbedder = [spanExtractor, source](double start, double end) -> std::optional<std::vector<float>> {
            try {
                return spanExtractor->embedSpan(*source, start, end);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
    }
    const OfflineReconstruction reconstruction(config_, AppLogger("OfflineReconstruction"));
    auto segments = reconstruction.buildSegments(prepared.segmentation, table, centroids, spanEmbedder);
    auto database = reconstruction.buildSpeakerDatabase(segments);
    if (config_.exportSettings.embeddingsPath) exportEmbeddings(timed, assignments, *config_.exportSettings.embeddingsPath);

    DiarizationResult result;
    result.segments = std::move(segments);
    result.speakerDatabase = std::move(database);
    if (config_.exposeChunkEmbeddings) result.chunkEmbeddings = S::buildPublicChunkEmbeddings(timed, assignments, logger_);
    const double whole = std::chrono::duration<double>(Clock::now() - callStart).count();
    const double post = std::max(0.0, prepared.prepareWallSeconds + whole - prepared.segmentationSeconds -
                                          prepared.embeddingExtractionSeconds - clusteringSeconds);
    result.timings = PipelineTimings(models_->compilationDuration, prepared.audioLoadingSeconds,
                                     prepared.segmentationSeconds, prepared.embeddingExtractionSeconds,
                                     clusteringSeconds, post);
    return result;
}

}  // namespace ostrel
