#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace platform {

// A device or driver can hand over NaN or infinite samples (a broken driver, a glitching
// USB interface). Downstream, one such sample poisons every level, resampler state and model
// input it touches, so the capture entry replaces them with silence.
//
// Returns `samples` itself when every value is finite (the common case: no copy); otherwise
// copies them into `scratch` with each non-finite value set to 0 and returns its data.
// `scratch` grows only when it is smaller than `count`; reserve it ahead on real-time threads.
inline const float* finiteSamples(const float* samples, std::size_t count, std::vector<float>& scratch) {
    std::size_t first = 0;
    while (first < count && std::isfinite(samples[first])) ++first;
    if (first == count) return samples;
    if (scratch.size() < count) scratch.resize(count);
    for (std::size_t i = 0; i < count; ++i) scratch[i] = std::isfinite(samples[i]) ? samples[i] : 0.0f;
    return scratch.data();
}

}  // namespace platform
