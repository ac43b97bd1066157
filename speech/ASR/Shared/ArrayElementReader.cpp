#include "speech/ASR/Shared/ArrayElementReader.hpp"

#include <limits>

#include "platform/ml/Float16.hpp"

namespace ostrel::ArrayElementReader {

using platform::ml::MultiArrayDataType;

float at(const platform::ml::MultiArray& array, std::int64_t offset) {
    switch (array.dataType()) {
        case MultiArrayDataType::float16: return platform::ml::halfToFloat(array.dataAs<std::uint16_t>()[offset]);
        case MultiArrayDataType::float32: return array.dataAs<float>()[offset];
        case MultiArrayDataType::float64: return static_cast<float>(array.dataAs<double>()[offset]);
        case MultiArrayDataType::int32: return static_cast<float>(array.dataAs<std::int32_t>()[offset]);
    }
    return 0.0f;
}

std::vector<float> allFloats(const platform::ml::MultiArray& array) { return array.toFloats(); }

std::int64_t argmax(const platform::ml::MultiArray& array) {
    const std::vector<float> values = array.toFloats();
    float best = -std::numeric_limits<float>::max();
    std::int64_t index = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] > best) {
            best = values[i];
            index = static_cast<std::int64_t>(i);
        }
    }
    return index;
}

}  // namespace ostrel::ArrayElementReader
