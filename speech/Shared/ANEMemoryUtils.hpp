#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Error.hpp"
#include "platform/ml/MultiArray.hpp"

namespace ostrel {

enum class ANEMemoryErrorCase { allocationFailed, invalidShape, unsupportedDataType };

// Errors of the aligned-array utilities; what() is the case name.
class ANEMemoryError : public platform::CaseError<ANEMemoryErrorCase> {
public:
    explicit ANEMemoryError(ANEMemoryErrorCase c);
};

// Model arrays laid out for the accelerator: storage on 64-byte boundaries, innermost rows
// padded to whole 16-element tiles. Callers read strides back from the arrays.
namespace ANEMemoryUtils {

inline constexpr int aneAlignment = 64;
inline constexpr int aneTileSize = 16;

// Only the innermost dimension is padded: [2, 3, 100] -> [336, 112, 1].
// Throws ANEMemoryError(invalidShape) when a stride does not fit 64 bits.
std::vector<std::int64_t> calculateOptimalStrides(std::span<const std::int64_t> shape);

// Owned aligned storage of strides[0] * shape[0] elements, rounded up to whole 64-byte units.
std::shared_ptr<platform::ml::MultiArray> createAlignedArray(const std::vector<std::int64_t>& shape,
                                                             platform::ml::MultiArrayDataType dataType, bool zeroClear);

// A view over the source's memory at an element offset; strides default to the padded ones.
// The view keeps the source alive. Throws ANEMemoryError(invalidShape) when it would reach
// past the source's storage.
std::shared_ptr<platform::ml::MultiArray> createZeroCopyView(const std::shared_ptr<platform::ml::MultiArray>& source,
                                                             std::int64_t offset, const std::vector<std::int64_t>& shape,
                                                             const std::optional<std::vector<std::int64_t>>& strides = std::nullopt);

// Copies between two arrays of the same shape and type whose last stride is 1. Throws
// ANEMemoryError(invalidShape) / (unsupportedDataType) for arrays that do not meet that.
void strideAwareCopy(const platform::ml::MultiArray& from, platform::ml::MultiArray& to);

// A new half-precision array with the source's elements in storage order.
std::shared_ptr<platform::ml::MultiArray> convertToFloat16(const platform::ml::MultiArray& source);

std::size_t getElementSize(platform::ml::MultiArrayDataType dataType);

// Elements of storage known to lie at and after the array's data pointer: its own allocation,
// or for borrowed memory the run up to its furthest element.
std::int64_t storageElementCount(const platform::ml::MultiArray& array);
// One past the furthest element a layout reaches (0 when it has no elements).
std::int64_t layoutReach(std::span<const std::int64_t> shape, std::span<const std::int64_t> strides);

}  // namespace ANEMemoryUtils

// Touches the first and last element so the array's storage is resident.
void prefetchToNeuralEngine(const platform::ml::MultiArray& array);

}  // namespace ostrel
