#include "speech/ASR/Parakeet/Streaming/StreamingArrays.hpp"

namespace ostrel::streamingArrays {

platform::ml::MultiArrayPtr int32Array(std::vector<std::int64_t> shape, std::int32_t value) {
    auto a = platform::ml::MultiArray::make(std::move(shape), platform::ml::MultiArrayDataType::int32);
    a->dataAs<std::int32_t>()[0] = value;
    return a;
}

}  // namespace ostrel::streamingArrays
