#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronArrays.hpp"

#include <algorithm>

namespace ostrel::nemotronArrays {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::MultiArrayPtr;

namespace {
// Element (0, i, j) of a rank-3 array through its strides, read as its element type (models may
// hand out float16 as well as float32).
float at(const MultiArray& a, std::int64_t i, std::int64_t j) { return static_cast<float>(a.value({0, i, j})); }
}  // namespace

MultiArrayPtr prependMelCache(const MultiArray& mel, const MultiArray* melCache, std::int64_t melFeatures,
                              std::int64_t totalMelFrames, std::int64_t preEncodeCache) {
    auto out = MultiArray::make({1, melFeatures, totalMelFrames}, MultiArrayDataType::float32);
    float* dst = out->dataAs<float>();
    if (melCache) {
        const std::int64_t cached = std::min(melCache->shape()[2], totalMelFrames);
        const std::int64_t bins = std::min(melFeatures, melCache->shape()[1]);
        for (std::int64_t m = 0; m < bins; ++m)
            for (std::int64_t j = 0; j < cached; ++j) dst[m * totalMelFrames + j] = at(*melCache, m, j);
    }
    const std::int64_t frames = std::min(totalMelFrames - preEncodeCache, mel.shape()[2]);
    const std::int64_t bins = std::min(melFeatures, mel.shape()[1]);
    for (std::int64_t m = 0; m < bins; ++m)
        for (std::int64_t j = 0; j < frames; ++j) dst[m * totalMelFrames + preEncodeCache + j] = at(mel, m, j);
    return out;
}

MultiArrayPtr extractMelCache(const MultiArray& mel, std::int64_t preEncodeCache) {
    const std::int64_t bins = mel.shape()[1], frames = mel.shape()[2];
    const std::int64_t n = std::max<std::int64_t>(0, std::min(frames, preEncodeCache));
    auto out = MultiArray::make({1, bins, n}, MultiArrayDataType::float32);
    for (std::int64_t m = 0; m < bins; ++m)
        for (std::int64_t j = 0; j < n; ++j) out->dataAs<float>()[m * n + j] = at(mel, m, frames - n + j);
    return out;
}

MultiArrayPtr extractEncoderStep(const MultiArray& encoded, std::int64_t timeIndex) {
    const std::int64_t d = encoded.shape()[1];
    auto out = MultiArray::make({1, d, 1}, MultiArrayDataType::float32);
    for (std::int64_t i = 0; i < d; ++i) out->dataAs<float>()[i] = at(encoded, i, timeIndex);
    return out;
}

MultiArrayPtr sliceDecoderOutput(const MultiArray& decoderOut) {
    const std::int64_t h = decoderOut.shape()[1];
    auto out = MultiArray::make({1, h, 1}, MultiArrayDataType::float32);
    for (std::int64_t i = 0; i < h; ++i) out->dataAs<float>()[i] = at(decoderOut, i, 0);
    return out;
}

}  // namespace ostrel::nemotronArrays
