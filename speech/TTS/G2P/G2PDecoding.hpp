#pragma once

#include <cstdint>

namespace platform::ml {
class MultiArray;
}

namespace ostrel::g2p {
// The arg-max over the last axis of logits[0, row, :]: strictly greater wins, so ties keep the
// lowest index and a NaN is never taken; 0 when the axis is empty. -1 when logits is no
// [1, >row, V] array.
std::int64_t argmaxAtRow(const platform::ml::MultiArray& logits, std::int64_t row);
}  // namespace ostrel::g2p
