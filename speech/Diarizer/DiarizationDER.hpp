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
// time, and only over the pairs that overlap: a shifted hypothesis that links every speaker into
// one group is mapped exactly in about the time of its pairs. A group of more overlapping pairs
// than this is refused; any number of speakers is scored.
inline constexpr std::size_t maxOverlappingPairs = 250'000;
// Groups of at most this many speakers a side are solved by the dense assignment.
inline constexpr std::size_t denseGroupSize = 64;
// Throws std::invalid_argument when frameStep is not positive or collar is negative or not a
// number, or when a group of overlapping speakers holds more than maxOverlappingPairs pairs.
DERResult compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                  double frameStep, double collar);
}  // namespace DiarizationDER

}  // namespace ostrel
