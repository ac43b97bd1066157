#include "speech/Diarizer/Offline/Clustering/SpeakerCountConstraints.hpp"

#include <algorithm>
#include <string>

#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

SpeakerCountConstraints SpeakerCountConstraints::resolve(std::int64_t n, std::optional<std::int64_t> numSpeakers,
                                                         std::optional<std::int64_t> minSpeakers,
                                                         std::optional<std::int64_t> maxSpeakers) {
    static const AppLogger logger("SpeakerCountConstraints");
    std::int64_t upper = numSpeakers ? *numSpeakers : maxSpeakers ? *maxSpeakers : n;
    upper = std::max<std::int64_t>(1, std::min(upper, n));
    std::int64_t lower = numSpeakers ? *numSpeakers : minSpeakers ? *minSpeakers : 1;
    lower = std::max<std::int64_t>(1, std::min(lower, n));
    if (upper < lower) {
        logger.warning("minSpeakers (" + std::to_string(lower) + ") > maxSpeakers (" + std::to_string(upper) +
                       "); clamping minSpeakers to " + std::to_string(upper));
        lower = upper;
    }
    SpeakerCountConstraints c;
    c.minSpeakers = lower;
    c.maxSpeakers = upper;
    c.numSpeakers = lower == upper ? std::optional<std::int64_t>(lower) : numSpeakers;
    logger.debug("Resolved constraints: numSpeakers=" + (c.numSpeakers ? std::to_string(*c.numSpeakers) : "nil") +
                 ", min=" + std::to_string(lower) + ", max=" + std::to_string(upper));
    return c;
}

}  // namespace ostrel
