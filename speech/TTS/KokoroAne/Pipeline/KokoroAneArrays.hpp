#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::ml {
class MultiArray;
}

namespace ostrel {

// Dense row-major multi-arrays for the synthesis chain, and reading them back.
namespace KokoroAneArrays {
using Shape = std::vector<std::int64_t>;
using ArrayPtr = std::shared_ptr<platform::ml::MultiArray>;

// The product of `shape` (an empty shape counts as 1) must equal the number of values.
ArrayPtr int32Array(const Shape& shape, const std::vector<std::int32_t>& values);
ArrayPtr float16Array(const Shape& shape, const std::vector<float>& values);
ArrayPtr float32Array(const Shape& shape, const std::vector<float>& values);
// The source's elements in logical order, in a new array of `shape` (same element count).
ArrayPtr float16Array(const Shape& shape, const platform::ml::MultiArray& source);
ArrayPtr float32Array(const Shape& shape, const platform::ml::MultiArray& source);
std::vector<float> readFloats(const platform::ml::MultiArray& array);
// Dense row-major; dimensions of size 0 or 1 place no demand on their stride.
bool isContiguous(const platform::ml::MultiArray& array);
}  // namespace KokoroAneArrays

}  // namespace ostrel
