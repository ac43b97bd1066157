#include "speech/Diarizer/Offline/Utils/VDSPOperations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <cblas.h>

namespace ostrel::VDSPOperations {

float sumOfSquares(std::span<const float> v) {
    if (v.empty()) return 0.0f;
    return cblas_sdot(static_cast<int>(v.size()), v.data(), 1, v.data(), 1);
}

std::vector<float> l2Normalize(std::span<const float> v) {
    std::vector<float> out(v.begin(), v.end());
    if (out.empty()) return out;
    const float norm = std::sqrt(sumOfSquares(v));
    const float scale = 1.0f / std::max(norm, 1e-12f);
    cblas_sscal(static_cast<int>(out.size()), scale, out.data(), 1);
    return out;
}

float logSumExp(std::span<const float> v) {
    if (v.empty()) return -std::numeric_limits<float>::infinity();
    float m = v[0];
    for (float x : v)
        if (x > m) m = x;
    float sum = 0.0f;
    for (float x : v) sum += std::exp(x - m);
    return m + std::log(sum);
}

}  // namespace ostrel::VDSPOperations
