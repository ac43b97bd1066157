#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "speech/VAD/VadTypes.hpp"

namespace ostrel::detail {

using SampleRange = std::pair<std::int64_t, std::int64_t>;  // [start, end) in samples

// The padded speech ranges of a recording from one probability per 4,096-sample chunk,
// with speech threshold `threshold` (the silence threshold follows from the configuration).
// Ranges are ordered, non-empty and inside [0, audioLengthSamples].
std::vector<SampleRange> detectSpeechSampleRanges(const std::vector<float>& probabilities,
                                                  std::int64_t audioLengthSamples, float threshold,
                                                  const VadSegmentationConfig& config);

}  // namespace ostrel::detail
