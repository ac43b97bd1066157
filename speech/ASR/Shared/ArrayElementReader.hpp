#pragma once

#include <cstdint>
#include <vector>

#include "platform/ml/MultiArray.hpp"

namespace ostrel::ArrayElementReader {

// The element at a storage offset (in elements, from the element with all indices 0), read as
// what the array holds (half, single or double precision, 32-bit integer) and given as a float.
float at(const platform::ml::MultiArray& array, std::int64_t offset);

// Every element in row-major order of the shape, as floats.
std::vector<float> allFloats(const platform::ml::MultiArray& array);

// The index (row-major) of the largest element; the first on ties. NaN never wins and an array
// with nothing above the most negative finite float gives 0.
std::int64_t argmax(const platform::ml::MultiArray& array);

}  // namespace ostrel::ArrayElementReader
