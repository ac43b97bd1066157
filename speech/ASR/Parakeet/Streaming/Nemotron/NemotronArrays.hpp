#pragma once
// Array routines of the cache-aware chunk pipeline. Inputs are read through their own
// strides; outputs are new dense float32 arrays.

#include <cstdint>

#include "platform/ml/MultiArray.hpp"

namespace ostrel::nemotronArrays {

// [1, F, W]: the cached frames (if any) in columns 0.., the chunk's frames from column P on.
platform::ml::MultiArrayPtr prependMelCache(const platform::ml::MultiArray& mel, const platform::ml::MultiArray* melCache,
                                            std::int64_t melFeatures, std::int64_t totalMelFrames,
                                            std::int64_t preEncodeCache);
// The last min(M, P) frames of the chunk's features.
platform::ml::MultiArrayPtr extractMelCache(const platform::ml::MultiArray& mel, std::int64_t preEncodeCache);
// Frame t of a [1, D, T] encoder output as [1, D, 1].
platform::ml::MultiArrayPtr extractEncoderStep(const platform::ml::MultiArray& encoded, std::int64_t timeIndex);
// Position 0 of the last axis of a [1, H, U] prediction-network output as [1, H, 1].
platform::ml::MultiArrayPtr sliceDecoderOutput(const platform::ml::MultiArray& decoderOut);

}  // namespace ostrel::nemotronArrays
