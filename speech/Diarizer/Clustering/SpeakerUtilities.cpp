#include "speech/Diarizer/Clustering/SpeakerUtilities.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cblas.h>

#include "speech/Diarizer/Core/FloatText.hpp"
#include "speech/Diarizer/Offline/Utils/VDSPOperations.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel::SpeakerUtilities {

namespace {

const AppLogger& logger() {
    static const AppLogger log(AppLogger::defaultSubsystem(), "SpeakerUtilities");
    return log;
}

constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<RawEmbedding> dropFirstIfFull(std::vector<RawEmbedding> list, std::int64_t capacity) {
    if (static_cast<std::int64_t>(list.size()) >= capacity && !list.empty()) list.erase(list.begin());
    return list;
}

}  // namespace

SpeakerCreationParams::SpeakerCreationParams(std::string id_, std::optional<std::string> name_, float duration_,
                                             std::vector<float> embedding_, SpeakerDate created, SpeakerDate updated)
    : id(std::move(id_)), name(name_ ? *name_ : "Speaker " + id), duration(duration_), embedding(std::move(embedding_)),
      createdAt(created), updatedAt(updated) {}

float cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) {
        logger().error("Invalid embeddings: a.count=" + std::to_string(a.size()) +
                       ", b.count=" + std::to_string(b.size()));
        return kInf;
    }
    const int n = static_cast<int>(a.size());
    const float p = cblas_sdot(n, a.data(), 1, b.data(), 1);
    const float sa = cblas_sdot(n, a.data(), 1, a.data(), 1);
    const float sb = cblas_sdot(n, b.data(), 1, b.data(), 1);
    if (!(sa > 0) || !(sb > 0)) {
        logger().warning("Zero magnitude embedding detected");
        return kInf;
    }
    float s;
    if (std::fabs(sa - 1.0f) <= 0.001f && std::fabs(sb - 1.0f) <= 0.001f) s = p;
    else s = p / (std::sqrt(sa) * std::sqrt(sb));
    if (s <= -1.0f) return 2.0f;
    return 1.0f - std::min(s, 1.0f);
}

bool validateEmbedding(const std::vector<float>& e, float minMagnitude) {
    if (e.empty()) {
        logger().error("Empty embedding");
        return false;
    }
    const float magnitude = std::sqrt(VDSPOperations::sumOfSquares(e));
    if (!(magnitude > minMagnitude)) {
        logger().warning("Low magnitude embedding: " + floatText(magnitude));
        return false;
    }
    for (float x : e)
        if (!std::isfinite(x)) {
            logger().error("Embedding contains NaN or Inf");
            return false;
        }
    return true;
}

AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig& c) {
    const float confidence = 1.0f - distance;
    if (distance < 0.2f) return {true, duration >= c.minSpeakerDuration, confidence, "Very high confidence match"};
    if (distance < c.maxDistanceForAssignment && duration >= c.minSegmentDuration)
        return {true, duration >= c.minSpeakerDuration && distance <= c.maxDistanceForUpdate, confidence,
                "Sufficient confidence and duration"};
    if (distance < c.maxDistanceForAssignment) return {false, false, confidence, "Duration too short"};
    return {false, false, confidence, "Distance too far"};
}

std::pair<std::optional<Speaker>, float> findClosestSpeaker(const std::vector<float>& embedding,
                                                            const std::vector<Speaker>& candidates) {
    std::optional<Speaker> best;
    float bestDistance = kInf;
    for (const auto& c : candidates) {
        const float d = cosineDistance(embedding, c.currentEmbedding);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return {best, bestDistance};
}

SpeakerCreationResult validateSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                              float duration, const std::vector<float>& embedding,
                                              const AssignmentConfig& config) {
    if (!(config.minSpeakerDuration <= duration))
        return SpeakerCreationFailure{"Duration " + floatText(duration) + " < minimum " +
                                      floatText(config.minSpeakerDuration)};
    if (!validateEmbedding(embedding, 0.1f)) return SpeakerCreationFailure{"Invalid embedding: failed quality checks"};
    const SpeakerDate now = std::chrono::system_clock::now();
    return SpeakerCreationParams(id, name, duration, VDSPOperations::l2Normalize(embedding), now, now);
}

std::optional<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                     const std::vector<float>& embedding, const AssignmentConfig& config) {
    auto result = validateSpeakerCreation(id, name, duration, embedding, config);
    if (auto* failure = std::get_if<SpeakerCreationFailure>(&result)) {
        logger().error("Failed to create speaker: " + failure->reason);
        return std::nullopt;
    }
    const auto& p = std::get<SpeakerCreationParams>(result);
    return Speaker(p.id, p.name, p.embedding, p.duration, p.createdAt, p.updatedAt, false);
}

std::optional<std::vector<float>> updateEmbedding(const std::vector<float>& current, const std::vector<float>& next,
                                                  float alpha) {
    if (current.empty() || current.size() != next.size() || !validateEmbedding(next, 0.1f)) {
        logger().error("Invalid embeddings for update");
        return std::nullopt;
    }
    const auto c = VDSPOperations::l2Normalize(current), n = VDSPOperations::l2Normalize(next);
    std::vector<float> r(c.size());
    for (std::size_t i = 0; i < c.size(); ++i) r.at(i) = alpha * c.at(i) + (1 - alpha) * n.at(i);
    return VDSPOperations::l2Normalize(r);
}

std::optional<RawEmbeddingAppend> addRawEmbedding(const std::vector<RawEmbedding>& list, platform::Uuid segmentId,
                                                  const std::vector<float>& embedding, SpeakerDate timestamp,
                                                  std::int64_t maxCapacity) {
    if (!validateEmbedding(embedding, 0.1f)) {
        logger().warning("Invalid embedding for segment " + segmentId.string());
        return std::nullopt;
    }
    auto updated = dropFirstIfFull(list, maxCapacity);
    updated.emplace_back(segmentId, embedding, timestamp);
    const bool recalc = updated.size() > 2;
    return RawEmbeddingAppend{std::move(updated), recalc};
}

RawEmbeddingRemoval removeRawEmbedding(const std::vector<RawEmbedding>& list, platform::Uuid segmentId) {
    auto it = std::find_if(list.begin(), list.end(), [&](const RawEmbedding& r) { return r.segmentId == segmentId; });
    if (it == list.end()) return {list, std::nullopt, false};
    RawEmbeddingRemoval out{list, *it, false};
    out.updated.erase(out.updated.begin() + (it - list.begin()));
    out.shouldRecalculate = !out.updated.empty();
    return out;
}

std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(const std::vector<float>& currentMain,
                                                            const std::vector<RawEmbedding>& currentRaw,
                                                            float currentDuration, float segmentDuration,
                                                            const std::vector<float>& segmentEmbedding,
                                                            platform::Uuid segmentId, float alpha,
                                                            float minSegmentDuration) {
    if (!(minSegmentDuration <= segmentDuration)) return std::nullopt;
    if (!validateEmbedding(segmentEmbedding, 0.1f)) return std::nullopt;
    const auto n = VDSPOperations::l2Normalize(segmentEmbedding);
    const SpeakerDate now = std::chrono::system_clock::now();
    if (!validateEmbedding(n, 0.1f)) {
        logger().warning("Invalid embedding for segment " + segmentId.string());
        return std::nullopt;
    }
    auto list = dropFirstIfFull(currentRaw, 50);
    list.emplace_back(segmentId, n, now);
    SpeakerUpdateResult r;
    r.updatedMainEmbedding = updateEmbedding(currentMain, n, alpha);
    r.shouldRecalculate = list.size() > 2;
    r.updatedRawEmbeddings = std::move(list);
    r.updatedDuration = currentDuration + segmentDuration;
    return r;
}

MergedSpeakers mergeSpeakers(const std::vector<RawEmbedding>& raw1, float duration1,
                             const std::vector<RawEmbedding>& raw2, float duration2, std::int64_t maxCapacity) {
    std::vector<RawEmbedding> all = raw1;
    all.insert(all.end(), raw2.begin(), raw2.end());
    const auto capacity = static_cast<std::size_t>(std::max<std::int64_t>(maxCapacity, 0));
    if (all.size() > capacity) {
        std::stable_sort(all.begin(), all.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(capacity), all.end());
    }
    std::vector<std::vector<float>> embeddings;
    for (const auto& r : all) embeddings.push_back(r.embedding);
    MergedSpeakers out;
    out.newMainEmbedding = averageEmbeddings(embeddings);
    out.mergedRaw = std::move(all);
    out.mergedDuration = duration1 + duration2;
    return out;
}

std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>>& embeddings) {
    if (embeddings.empty() || embeddings.front().empty()) return std::nullopt;
    const std::size_t d = embeddings.front().size();
    std::vector<float> sum(d, 0.0f);
    float count = 0;
    for (const auto& e : embeddings) {
        if (e.size() != d) continue;
        for (std::size_t i = 0; i < d; ++i) sum.at(i) += e.at(i);
        count += 1;
    }
    for (float& x : sum) x /= count;
    return VDSPOperations::l2Normalize(sum);
}

}  // namespace ostrel::SpeakerUtilities
