// Speaker database upkeep: permanence, merging, removal, moving stored embeddings, totals.
#include <algorithm>
#include <cstdio>

#include "speech/Diarizer/Clustering/SpeakerManager.hpp"
#include "speech/Diarizer/Clustering/SpeakerUtilities.hpp"

namespace ostrel {

void SpeakerManager::makeSpeakerPermanent(const std::string& id) {
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) {
        logger_.warning("Failed to mark speaker " + id + " as permanent (speaker not found).");
        return;
    }
    logger_.info("Marking speaker " + id + " as permanent.");
    it->second.isPermanent = true;
}

void SpeakerManager::revokePermanence(const std::string& id) {
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) {
        logger_.warning("Failed to revoke permanence from speaker " + id + " (speaker not found).");
        return;
    }
    logger_.info("Revoking permanence from speaker " + id + ".");
    it->second.isPermanent = false;
}

void SpeakerManager::resetPermanentFlags() {
    for (auto& entry : speakerDatabase_) entry.second.isPermanent = false;
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, s] : speakerDatabase_)
        if (s.isPermanent) ids.push_back(id);
    return ids;
}

std::vector<SpeakerManager::MergeablePair> SpeakerManager::findMergeablePairs(std::optional<float> threshold,
                                                                              bool excludeIfBothPermanent) const {
    const float t = threshold.value_or(speakerThreshold);
    std::vector<const Speaker*> records;
    for (const auto& entry : speakerDatabase_) records.push_back(&entry.second);
    std::vector<MergeablePair> pairs;
    for (std::size_t i = 0; i < records.size(); ++i)
        for (std::size_t j = i + 1; j < records.size(); ++j) {
            const Speaker& a = *records.at(i);
            const Speaker& b = *records.at(j);
            if (excludeIfBothPermanent && a.isPermanent && b.isPermanent) {
                logger_.info("findMergeablePairs: Skipping " + a.id() + " and " + b.id() + " as both are permanent");
                continue;
            }
            if (SpeakerUtilities::cosineDistance(a.currentEmbedding, b.currentEmbedding) < t) {
                if (b.isPermanent) pairs.push_back({a.id(), b.id()});
                else pairs.push_back({b.id(), a.id()});
            }
        }
    return pairs;
}

void SpeakerManager::mergeSpeaker(const std::string& source, const std::string& destination,
                                  const std::optional<std::string>& mergedName, bool stopIfPermanent) {
    if (source == destination) return;
    auto s = speakerDatabase_.find(source);
    auto d = speakerDatabase_.find(destination);
    if (s == speakerDatabase_.end() || d == speakerDatabase_.end()) return;
    if (stopIfPermanent && s->second.isPermanent) return;
    d->second.mergeWith(s->second, mergedName);
    speakerDatabase_.erase(s);
}

void SpeakerManager::removeSpeaker(const std::string& id, bool keepIfPermanent) {
    auto it = speakerDatabase_.find(id);
    if (keepIfPermanent && it != speakerDatabase_.end() && it->second.isPermanent) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker is permanent)");
        return;
    }
    if (it == speakerDatabase_.end()) {
        logger_.warning("Failed to remove speaker: " + id + " (Speaker not found)");
        return;
    }
    speakerDatabase_.erase(it);
    logger_.info("Removing speaker: " + id);
}

void SpeakerManager::removeSpeakersInactive(SpeakerDate since, bool keepIfPermanent) {
    const auto snapshot = speakerDatabase_;
    for (const auto& [id, s] : snapshot) {
        if (!(s.updatedAt < since) || (keepIfPermanent && s.isPermanent)) continue;
        logger_.info("Removing speaker " + id + " due to inactivity");
        speakerDatabase_.erase(id);
    }
}

void SpeakerManager::removeSpeakersInactive(double forSeconds, bool keepIfPermanent) {
    const auto cutoff = std::chrono::system_clock::now() -
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::duration<double>(forSeconds));
    removeSpeakersInactive(cutoff, keepIfPermanent);
}

void SpeakerManager::removeSpeakers(const std::function<bool(const Speaker&)>& predicate, bool keepIfPermanent) {
    const auto snapshot = speakerDatabase_;
    for (const auto& [id, s] : snapshot) {
        if ((keepIfPermanent && s.isPermanent) || !predicate(s)) continue;
        logger_.info("Removing speaker " + id + " based on predicate");
        speakerDatabase_.erase(id);
    }
}

bool SpeakerManager::reassignSegment(platform::Uuid segmentId, const std::string& from, const std::string& to) {
    auto src = speakerDatabase_.find(from);
    auto dst = speakerDatabase_.find(to);
    if (src == speakerDatabase_.end() || dst == speakerDatabase_.end()) {
        logger_.warning("One or both speakers not found: from=" + from + ", to=" + to);
        return false;
    }
    auto& list = src->second.rawEmbeddings;
    auto it = std::find_if(list.begin(), list.end(), [&](const RawEmbedding& r) { return r.segmentId == segmentId; });
    if (it == list.end()) {
        logger_.warning("Segment " + segmentId.string() + " not found in speaker " + from);
        return false;
    }
    RawEmbedding moved = *it;
    list.erase(it);
    dst->second.rawEmbeddings.push_back(std::move(moved));
    logger_.info("Reassigned segment " + segmentId.string() + " from " + from + " to " + to);
    return true;
}

SpeakerManager::GlobalStats SpeakerManager::getGlobalSpeakerStats() const {
    GlobalStats stats;
    if (speakerDatabase_.empty()) return stats;
    float updates = 0;
    for (const auto& [id, s] : speakerDatabase_) {
        stats.totalDuration += s.duration;
        updates += static_cast<float>(s.updateCount);
        if (!s.rawEmbeddings.empty()) ++stats.speakersWithHistory;
    }
    stats.totalSpeakers = static_cast<std::int64_t>(speakerDatabase_.size());
    const float u = updates / static_cast<float>(stats.totalSpeakers) / 10.0f;
    stats.averageConfidence = std::min(u, 1.0f);
    char line[256];
    std::snprintf(line, sizeof line, "Global stats - Speakers: %lld, Duration: %.1fs, Avg confidence: %.2f, With history: %lld",
                  static_cast<long long>(stats.totalSpeakers), static_cast<double>(stats.totalDuration),
                  static_cast<double>(u), static_cast<long long>(stats.speakersWithHistory));
    logger_.info(line);
    return stats;
}

}  // namespace ostrel
