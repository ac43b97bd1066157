#pragma once

#include "platform/Uuid.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wendlow {

using Date = std::chrono::system_clock::time_point;

// Seconds since 1 January 1970 UTC, and back.
double secondsSince1970(Date d);
Date dateFromSeconds(double seconds);

// RFC 3339 / ISO 8601 internet date-time ("2024-05-01T10:20:30Z", offsets and fractions
// accepted when reading; written in UTC with whole seconds and "Z").
std::optional<Date> parseISO8601(std::string_view text);
std::string formatISO8601(Date d);

// One finished dictation, as kept in the history.
struct Dictation {
    platform::Uuid id = platform::Uuid::random();
    std::string text;
    Date date = std::chrono::system_clock::now();
    std::string appName;
    std::optional<std::string> bundleID;
    double seconds = 0;
    std::int64_t words = 0;
    std::optional<std::int64_t> latencyMs;
    std::optional<std::int64_t> rowid;             // present on records read from the database
    std::optional<std::filesystem::path> audioURL;  // present when its recording exists

    bool operator==(const Dictation&) const = default;

    // Maximal runs of characters that are neither white space nor line breaks.
    static std::int64_t wordCount(std::string_view text);

    // The JSON form of the legacy history and the export: keys "id", "text", "date",
    // "appName", "bundleID" (when present), "seconds", "words", "latencyMs" (when
    // present); dates as ISO 8601 text. rowid and audioURL are never written.
    nlohmann::json toJSON() const;
    // Lenient reading: missing keys take their defaults, a present key of the wrong type
    // fails the read (nullopt).
    static std::optional<Dictation> fromJSON(const nlohmann::json& object);
};

}  // namespace wendlow
