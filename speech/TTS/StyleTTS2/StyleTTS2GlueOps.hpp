#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::ml {
class MultiArray;
}

namespace ostrel {

// CPU tensor work between the StyleTTS2 model stages. Tensors are flat row-major float
// arrays. Counts that do not match the stated shapes throw std::invalid_argument.
namespace StyleTTS2GlueOps {

// Per token of logits [1, T, L]: the sum of the sigmoids, rounded half away from zero,
// at least 1. Throws StyleTTS2Error (invalidTensorShape) unless the array has three axes.
std::vector<int> roundDurations(const platform::ml::MultiArray& logits);

struct Alignment {
    std::vector<float> matrix;  // [N, totalFrames]
    int totalFrames = 0;
};
Alignment buildAlignmentMatrix(const std::vector<int>& durations);

// features [C, N] x alignment [N, F] -> [C, F].
std::vector<float> matmulAligned(const std::vector<float>& features, int channels, int realN,
                                 const std::vector<float>& alignment, int totalFrames);
// [rows, cols] -> [cols, rows].
std::vector<float> transposeLast2D(const std::vector<float>& values, int rows, int cols);
// Every channel one frame later: the first frame repeated, the last dropped.
std::vector<float> hifiganShift(const std::vector<float>& values, int channels, int frames);

struct BlendedStyle {
    std::vector<float> ref128;
    std::vector<float> s128;
};
BlendedStyle blendStyle(const std::vector<float>& sPred256, const std::vector<float>& refS256, float alpha, float beta);

}  // namespace StyleTTS2GlueOps

// Flat arrays to and from model multi-arrays.
namespace StyleTTS2MultiArray {
std::shared_ptr<platform::ml::MultiArray> makeFloat32(const std::vector<float>& values,
                                                      const std::vector<std::int64_t>& shape);
std::shared_ptr<platform::ml::MultiArray> makeInt32(const std::vector<std::int32_t>& values,
                                                    const std::vector<std::int64_t>& shape);
std::vector<float> extractFloats(const platform::ml::MultiArray& array);
std::vector<std::int64_t> shape(const platform::ml::MultiArray& array);
}  // namespace StyleTTS2MultiArray

}  // namespace ostrel
