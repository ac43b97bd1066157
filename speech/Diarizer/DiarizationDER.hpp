#pragma once

#include <map>
#include <string>
#include <vector>

namespace ostrel {

// One speaker turn of a reference or a hypothesis, in seconds.
struct DERSpeakerSegment {
    std::string speaker;
    double start = 0;
    double end = 0;
    bool operator==(const DERSpeakerSegment&) const = default;
};

struct DERResult {
    double der = 0;
    double confusion = 0;
    double falseAlarm = 0;
    double miss = 0;
    double totalRefSpeech = 0;
    std::map<std::string, std::string> mapping;  // hypothesis label -> reference label
};

// Diarization error rate on a uniform frame grid, with an optional collar (full width)
// around every reference boundary.
namespace DiarizationDER {
// Only speakers that overlap one another are mapped to each other, one group of them at a
// time; a group of more than this on either side is refused, as its mapping costs the cube of
// its size. Any number of speakers that do not overlap is scored.
inline constexpr std::size_t maxOverlappingSpeakers = 1000;
// Throws std::invalid_argument when frameStep is not positive or collar is negative or not a
// number, or when a group of overlapping speakers holds more than maxOverlappingSpeakers on a side.
DERResult compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                  double frameStep, double collar);
}  // namespace DiarizationDER

}  // namespace ostrel
