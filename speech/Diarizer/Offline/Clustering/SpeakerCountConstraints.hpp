#pragma once

#include <cstdint>
#include <optional>

namespace ostrel {

// The caller's exact, least and largest speaker counts as one consistent pair of bounds,
// limited by the number of embeddings.
struct SpeakerCountConstraints {
    std::optional<std::int64_t> numSpeakers;  // present exactly when the bounds are equal
    std::int64_t minSpeakers = 1;
    std::int64_t maxSpeakers = 1;

    static SpeakerCountConstraints resolve(std::int64_t numEmbeddings, std::optional<std::int64_t> numSpeakers,
                                           std::optional<std::int64_t> minSpeakers,
                                           std::optional<std::int64_t> maxSpeakers);
};

}  // namespace ostrel
