#pragma once

// Internal: strided element copies with type conversion, shared by MultiArray and the engine edge.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ml/MultiArray.hpp"

namespace platform::ml::detail {

// Element kinds at the engine edge: the array types plus the engine's extra integer kinds.
enum class ElementKind { float16, float32, float64, int32, int64, int16, int8, uint8, boolean };

ElementKind kindOf(MultiArrayDataType type);
std::size_t kindSize(ElementKind kind);

struct StridedView {
    void* data;
    ElementKind kind;
    std::span<const std::int64_t> strides;
};

// Copies every element of `shape` from `source` to `destination`, converting between kinds.
void copyElements(std::span<const std::int64_t> shape, const StridedView& source, const StridedView& destination);

}  // namespace platform::ml::detail
