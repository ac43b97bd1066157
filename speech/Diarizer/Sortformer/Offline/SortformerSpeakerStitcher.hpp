#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

// Aligns a window's speaker columns with the order the earlier windows established.
namespace SortformerSpeakerStitcher {

// For each window speaker k, the global speaker it is written to: the assignment with the
// largest summed product over the overlapping frames (the identity wins ties).
std::vector<std::int64_t> alignment(const std::vector<float>& global, const std::vector<float>& window,
                                    std::int64_t frames, std::int64_t numSpeakers);

}  // namespace SortformerSpeakerStitcher

}  // namespace ostrel
