#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// Why an enrolment named nobody: the recording held no speech, it was too short for one
// model chunk, or the voice fell on a slot that already carries another name while
// overwriting was not allowed.
struct EnrollmentRefusal {
    enum class Reason { noSpeech, notEnoughAudio, matchedNamedSpeaker };
    Reason reason = Reason::noSpeech;
    std::int64_t slot = -1;      // matchedNamedSpeaker: the slot the voice fell on
    std::string speakerName;     // matchedNamedSpeaker: the name that slot carries
    bool operator==(const EnrollmentRefusal&) const = default;
};

}  // namespace ostrel
