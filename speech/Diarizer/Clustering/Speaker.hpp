#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Uuid.hpp"

namespace ostrel {

using SpeakerDate = std::chrono::system_clock::time_point;

// One stored embedding (kept unit length) with the segment it came from.
struct RawEmbedding {
    RawEmbedding(platform::Uuid segmentId, const std::vector<float>& embedding, SpeakerDate timestamp);

    platform::Uuid segmentId;
    std::vector<float> embedding;
    SpeakerDate timestamp;
};

struct Speaker;

// An immutable snapshot of a speaker with a numeric id.
struct SendableSpeaker {
    SendableSpeaker(std::int64_t id, std::string name, float duration, std::vector<float> mainEmbedding,
                    SpeakerDate createdAt, SpeakerDate updatedAt);
    explicit SendableSpeaker(const Speaker& speaker);

    std::int64_t id;
    std::string name;
    float duration;
    std::vector<float> mainEmbedding;
    SpeakerDate createdAt;
    SpeakerDate updatedAt;

    // The name, or "Speaker #<id>" when the name is empty.
    std::string label() const;
    bool operator==(const SendableSpeaker& o) const { return id == o.id && name == o.name; }
};

enum class SpeakerInitializationMode { reset, merge, overwrite, skip };

// The record the speaker database keeps per voice. Equal (and hashed) by id alone.
struct Speaker {
    static constexpr std::size_t maxRawEmbeddings = 50;

    Speaker(std::optional<std::string> id, std::optional<std::string> name, const std::vector<float>& currentEmbedding,
            float duration = 0, std::optional<SpeakerDate> createdAt = std::nullopt,
            std::optional<SpeakerDate> updatedAt = std::nullopt, bool isPermanent = false);

    const std::string& id() const { return id_; }
    std::string name;
    std::vector<float> currentEmbedding;
    float duration = 0;
    SpeakerDate createdAt;
    SpeakerDate updatedAt;
    std::int64_t updateCount = 1;
    std::vector<RawEmbedding> rawEmbeddings;
    bool isPermanent = false;

    // Stores an embedding (sum of squares above 0.01), keeping the newest 50, and recomputes
    // the main embedding.
    void addRawEmbedding(const RawEmbedding& raw);
    // The main embedding as the unit-length mean of the stored embeddings.
    void recalculateMainEmbedding();
    // Stores the embedding, recomputes the mean and blends alpha*mean + (1-alpha)*new into it.
    void updateMainEmbedding(float duration, const std::vector<float>& embedding, platform::Uuid segmentId, float alpha);
    std::optional<RawEmbedding> removeRawEmbedding(platform::Uuid segmentId);
    // Takes the other speaker's stored embeddings (50 newest when more), duration and update count.
    void mergeWith(const Speaker& other, const std::optional<std::string>& keepName = std::nullopt);
    SendableSpeaker toSendable() const { return SendableSpeaker(*this); }

    // Keyed JSON text (dates as seconds since 2001-01-01 00:00:00 UTC); fromJSON throws
    // std::invalid_argument for a missing key or a value of the wrong type.
    std::string toJSON() const;
    static Speaker fromJSON(const std::string& json);

    bool operator==(const Speaker& o) const { return id_ == o.id_; }

private:
    std::string id_;
};

// The speaker number of an id: an optional sign and one or more ASCII digits, within range.
std::optional<std::int64_t> speakerNumber(const std::string& id);

// Seconds since 2001-01-01 00:00:00 UTC, and back.
double referenceSeconds(SpeakerDate date);
SpeakerDate dateFromReferenceSeconds(double seconds);

}  // namespace ostrel

template <>
struct std::hash<ostrel::Speaker> {
    std::size_t operator()(const ostrel::Speaker& s) const noexcept { return std::hash<std::string>{}(s.id()); }
};
