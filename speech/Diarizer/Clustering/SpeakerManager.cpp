#include "speech/Diarizer/Clustering/SpeakerManager.hpp"

#include <algorithm>
#include <limits>

#include "speech/Diarizer/Clustering/SpeakerUtilities.hpp"
#include "speech/Diarizer/Core/FloatText.hpp"
#include "speech/Diarizer/Offline/Utils/VDSPOperations.hpp"

namespace ostrel {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
}  // namespace

SpeakerManager::SpeakerManager(float speaker, float embedding, float minSpeech, float minUpdate)
    : speakerThreshold(speaker), embeddingThreshold(embedding), minSpeechDuration(minSpeech),
      minEmbeddingUpdateDuration(minUpdate), logger_(AppLogger::defaultSubsystem(), "SpeakerManager") {}

SpeakerManager::Match SpeakerManager::findClosestSpeaker(const std::vector<float>& embedding) const {
    Match best{std::nullopt, kInf};
    for (const auto& [id, speaker] : speakerDatabase_) {
        const float d = SpeakerUtilities::cosineDistance(embedding, speaker.currentEmbedding);
        if (d < best.distance) best = {id, d};
    }
    return best;
}

std::optional<Speaker> SpeakerManager::assignSpeaker(const std::vector<float>& embedding, float speechDuration,
                                                     float /*confidence*/, std::optional<float> threshold,
                                                     const std::optional<std::string>& newName) {
    if (embedding.size() != embeddingSize) {
        logger_.error("Invalid embedding size: " + std::to_string(embedding.size()));
        return std::nullopt;
    }
    const auto e = VDSPOperations::l2Normalize(embedding);
    const float t = threshold.value_or(speakerThreshold);
    const Match closest = findClosestSpeaker(e);
    if (closest.id && closest.distance < t) {
        updateExistingSpeaker(*closest.id, e, speechDuration, closest.distance);
        return getSpeaker(*closest.id);
    }
    if (speechDuration >= minSpeechDuration) {
        // The number space is exhausted at the largest 64-bit value: no further speaker.
        if (highestSpeakerId_ == kMax) {
            logger_.error("No speaker number left to create a new speaker");
            return std::nullopt;
        }
        const std::int64_t n = nextSpeakerId_;
        const std::string id = std::to_string(n);
        nextSpeakerId_ = n + 1;
        highestSpeakerId_ = std::max(highestSpeakerId_, n);
        const auto now = std::chrono::system_clock::now();
        Speaker speaker(id, newName ? *newName : "Speaker " + id, e, speechDuration, now, now, false);
        speaker.addRawEmbedding(RawEmbedding(platform::Uuid::random(), e, std::chrono::system_clock::now()));
        speakerDatabase_.insert_or_assign(id, speaker);
        logger_.info("Created new speaker " + id + " (distance to closest: " + floatText(closest.distance) + ")");
        return speaker;
    }
    logger_.debug("Audio segment too short (" + floatText(speechDuration) + "s) to create new speaker");
    return std::nullopt;
}

void SpeakerManager::updateExistingSpeaker(const std::string& id, const std::vector<float>& embedding, float duration,
                                           float distance) {
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) {
        logger_.error("Speaker " + id + " not found in database");
        return;
    }
    Speaker& s = it->second;
    if (distance < embeddingThreshold) {
        if (VDSPOperations::sumOfSquares(embedding) > 0.01f)
            s.updateMainEmbedding(duration, embedding, platform::Uuid::random(), 0.9f);
    } else {
        s.duration += duration;
        s.updatedAt = std::chrono::system_clock::now();
    }
}

SpeakerManager::Match SpeakerManager::findSpeaker(const std::vector<float>& embedding,
                                                  std::optional<float> threshold) const {
    const Match m = findClosestSpeaker(embedding);
    if (m.id && m.distance <= threshold.value_or(speakerThreshold)) return m;
    return {std::nullopt, kInf};
}

std::vector<std::pair<std::string, float>> SpeakerManager::findMatchingSpeakers(const std::vector<float>& embedding,
                                                                                std::optional<float> threshold) const {
    const float t = threshold.value_or(speakerThreshold);
    std::vector<std::pair<std::string, float>> out;
    for (const auto& [id, speaker] : speakerDatabase_) {
        const float d = SpeakerUtilities::cosineDistance(embedding, speaker.currentEmbedding);
        if (d <= t) out.emplace_back(id, d);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

std::vector<std::string> SpeakerManager::findSpeakers(const std::function<bool(const Speaker&)>& predicate) const {
    std::vector<std::string> out;
    for (const auto& [id, speaker] : speakerDatabase_)
        if (predicate(speaker)) out.push_back(id);
    return out;
}

void SpeakerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers, SpeakerInitializationMode mode,
                                             bool preserveIfPermanent) {
    if (mode == SpeakerInitializationMode::reset) reset(preserveIfPermanent);
    std::int64_t highest = highestSpeakerId_;
    for (const auto& r : speakers) {
        const std::string& id = r.id();
        if (r.currentEmbedding.size() != embeddingSize) {
            logger_.warning("Skipping speaker " + id + " - invalid embedding size: " +
                            std::to_string(r.currentEmbedding.size()));
            continue;
        }
        auto it = speakerDatabase_.find(id);
        if (it == speakerDatabase_.end()) {
            speakerDatabase_.emplace(id, r);
        } else {
            Speaker& x = it->second;
            switch (mode) {
            case SpeakerInitializationMode::skip:
                logger_.warning("Speaker " + id + " is already initialized. Skipping new speaker.");
                continue;
            case SpeakerInitializationMode::merge:
                if (x.isPermanent && preserveIfPermanent) {
                    logger_.warning("Failed to merge Speaker " + id + " into Speaker " + x.id() +
                                    " because the existing speaker is permanent. Skipping");
                    continue;
                }
                logger_.warning("Speaker " + id + " is already initialized. Merging with old speaker.");
                x.mergeWith(r, r.name);
                break;
            case SpeakerInitializationMode::overwrite:
            case SpeakerInitializationMode::reset:
                if (x.isPermanent && preserveIfPermanent) {
                    logger_.warning("Failed to overwrite Speaker " + id + " because it is permanent. Skipping");
                    continue;
                }
                logger_.warning("Speaker " + id + " is already initialized. Overwriting old speaker.");
                it->second = r;
                break;
            }
        }
        if (auto n = speakerNumber(id)) highest = std::max(highest, *n);
        logger_.info("Initialized known speaker: " + id + " with " + std::to_string(r.rawEmbeddings.size()) +
                     " raw embeddings");
    }
    highestSpeakerId_ = std::max(highestSpeakerId_, highest);
    nextSpeakerId_ = highestSpeakerId_ == kMax ? kMax : highestSpeakerId_ + 1;
    logger_.info("Initialized with " + std::to_string(speakerDatabase_.size()) +
                 " known speakers, next ID will be: " + std::to_string(nextSpeakerId_));
}

void SpeakerManager::reset(bool keepIfPermanent) {
    if (keepIfPermanent) {
        std::int64_t highest = 0;
        for (auto it = speakerDatabase_.begin(); it != speakerDatabase_.end();) {
            if (!it->second.isPermanent) {
                it = speakerDatabase_.erase(it);
                continue;
            }
            if (auto n = speakerNumber(it->first)) highest = std::max(highest, *n);
            ++it;
        }
        highestSpeakerId_ = highest;
    } else {
        speakerDatabase_.clear();
        highestSpeakerId_ = 0;
    }
    nextSpeakerId_ = highestSpeakerId_ == kMax ? kMax : highestSpeakerId_ + 1;
    logger_.info("Speaker database reset");
}

void SpeakerManager::noteNumber(const std::string& id) {
    if (auto k = speakerNumber(id)) {
        highestSpeakerId_ = std::max(highestSpeakerId_, *k);
        nextSpeakerId_ = std::max(nextSpeakerId_, *k == kMax ? kMax : *k + 1);
    }
}

void SpeakerManager::upsertSpeaker(const std::string& id, const std::optional<std::string>& name,
                                   const std::vector<float>& embedding, float duration,
                                   const std::vector<RawEmbedding>& raw, std::int64_t updateCount,
                                   std::optional<SpeakerDate> createdAt, std::optional<SpeakerDate> updatedAt,
                                   bool isPermanent) {
    const auto now = std::chrono::system_clock::now();
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) {
        Speaker s(id, name ? *name : id, embedding, duration, createdAt.value_or(now), updatedAt.value_or(now),
                  isPermanent);
        s.rawEmbeddings = raw;
        s.updateCount = updateCount;
        speakerDatabase_.emplace(id, std::move(s));
        noteNumber(id);
        logger_.info("Inserted new speaker: " + id);
        return;
    }
    Speaker& s = it->second;
    s.currentEmbedding = embedding;
    s.duration = duration;
    s.rawEmbeddings = raw;
    s.updateCount = updateCount;
    s.updatedAt = updatedAt.value_or(now);
    if (name) s.name = *name;
    if (isPermanent) s.isPermanent = true;
    logger_.info("Updated existing speaker: " + id);
}

void SpeakerManager::upsertSpeaker(const Speaker& s) {
    upsertSpeaker(s.id(), s.name, s.currentEmbedding, s.duration, s.rawEmbeddings, s.updateCount, s.createdAt,
                  s.updatedAt, s.isPermanent);
}

std::vector<std::string> SpeakerManager::speakerIds() const {
    std::vector<std::string> ids;
    for (const auto& entry : speakerDatabase_) ids.push_back(entry.first);
    return ids;  // the map keeps ids in ascending character order
}

std::vector<Speaker> SpeakerManager::getSpeakerList() const {
    std::vector<Speaker> out;
    for (const auto& entry : speakerDatabase_) out.push_back(entry.second);
    return out;
}

std::optional<Speaker> SpeakerManager::getSpeaker(const std::string& id) const {
    auto it = speakerDatabase_.find(id);
    if (it == speakerDatabase_.end()) return std::nullopt;
    return it->second;
}

}  // namespace ostrel
