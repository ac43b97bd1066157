#include "speech/TTS/KokoroAne/Pipeline/KokoroAneArrays.hpp"

#include <cstring>

#include "platform/ml/Float16.hpp"
#include "platform/ml/MultiArray.hpp"

namespace ostrel::KokoroAneArrays {

namespace ml = platform::ml;

namespace {

void toHalf(const float* src, std::uint16_t* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = ml::floatToHalf(src[i]);
}

void fromHalf(const std::uint16_t* src, float* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = ml::halfToFloat(src[i]);
}

// Element by element through the logical (row-major) index.
void genericCopy(const ml::MultiArray& source, ml::MultiArray& destination, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) destination.setValue(i, static_cast<float>(source[i]));
}

ArrayPtr fromArray(const Shape& shape, const ml::MultiArray& source, ml::MultiArrayDataType type) {
    auto destination = ml::MultiArray::make(shape, type);
    const auto count = destination->count();
    if (!isContiguous(source) || !isContiguous(*destination)) {
        genericCopy(source, *destination, count);
        return destination;
    }
    const auto n = static_cast<std::size_t>(count);
    if (source.dataType() == type) {
        std::memcpy(destination->data(), source.data(), n * ml::elementSize(type));
    } else if (source.dataType() == ml::MultiArrayDataType::float32 && type == ml::MultiArrayDataType::float16) {
        toHalf(source.dataAs<float>(), destination->dataAs<std::uint16_t>(), n);
    } else if (source.dataType() == ml::MultiArrayDataType::float16 && type == ml::MultiArrayDataType::float32) {
        fromHalf(source.dataAs<std::uint16_t>(), destination->dataAs<float>(), n);
    } else {
        genericCopy(source, *destination, count);
    }
    return destination;
}

}  // namespace

ArrayPtr int32Array(const Shape& shape, const std::vector<std::int32_t>& values) {
    auto a = ml::MultiArray::make(shape, ml::MultiArrayDataType::int32);
    if (!values.empty()) std::memcpy(a->data(), values.data(), values.size() * sizeof(std::int32_t));
    return a;
}

ArrayPtr float16Array(const Shape& shape, const std::vector<float>& values) {
    auto a = ml::MultiArray::make(shape, ml::MultiArrayDataType::float16);
    toHalf(values.data(), a->dataAs<std::uint16_t>(), values.size());
    return a;
}

ArrayPtr float32Array(const Shape& shape, const std::vector<float>& values) {
    auto a = ml::MultiArray::make(shape, ml::MultiArrayDataType::float32);
    if (!values.empty()) std::memcpy(a->data(), values.data(), values.size() * sizeof(float));
    return a;
}

ArrayPtr float16Array(const Shape& shape, const ml::MultiArray& source) {
    return fromArray(shape, source, ml::MultiArrayDataType::float16);
}

ArrayPtr float32Array(const Shape& shape, const ml::MultiArray& source) {
    return fromArray(shape, source, ml::MultiArrayDataType::float32);
}

std::vector<float> readFloats(const ml::MultiArray& array) {
    const auto count = static_cast<std::size_t>(array.count());
    std::vector<float> out(count, 0.0f);
    if (count == 0) return out;
    if (isContiguous(array) && array.dataType() == ml::MultiArrayDataType::float32) {
        std::memcpy(out.data(), array.data(), count * sizeof(float));
    } else if (isContiguous(array) && array.dataType() == ml::MultiArrayDataType::float16) {
        fromHalf(array.dataAs<std::uint16_t>(), out.data(), count);
    } else {
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(array[static_cast<std::int64_t>(i)]);
    }
    return out;
}

bool isContiguous(const ml::MultiArray& array) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    if (shape.size() != strides.size()) return false;
    std::int64_t expected = 1;
    for (std::size_t k = shape.size(); k-- > 0;) {
        if (shape[k] > 1 && strides[k] != expected) return false;
        expected *= shape[k] > 1 ? shape[k] : 1;
    }
    return true;
}

}  // namespace ostrel::KokoroAneArrays
