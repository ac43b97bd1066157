#pragma once
// Small input arrays the streaming decoders feed their models.

#include <cstdint>
#include <vector>

#include "platform/ml/MultiArray.hpp"

namespace ostrel::streamingArrays {

// A 32-bit integer array of `shape` whose first element is `value` (the rest zero).
platform::ml::MultiArrayPtr int32Array(std::vector<std::int64_t> shape, std::int32_t value);

}  // namespace ostrel::streamingArrays
