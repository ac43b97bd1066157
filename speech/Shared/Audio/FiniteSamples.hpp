#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace ostrel {

// A sample as an engine hears it: NaN and infinite values are silence.
inline float finiteSample(float s) { return std::isfinite(s) ? s : 0.0f; }

// Samples handed to an engine with every NaN or infinite value replaced by silence; none
// when all are finite already (the caller keeps its own samples then).
inline std::optional<std::vector<float>> finiteCopy(std::span<const float> samples) {
    std::size_t i = 0;
    while (i < samples.size() && std::isfinite(samples[i])) ++i;
    if (i == samples.size()) return std::nullopt;
    std::vector<float> out(samples.begin(), samples.end());
    for (; i < out.size(); ++i) out[i] = finiteSample(out[i]);
    return out;
}

// Appends samples to an engine's buffer, NaN and infinite values as silence.
inline void appendFinite(std::vector<float>& buffer, std::span<const float> samples) {
    const std::size_t from = buffer.size();
    buffer.insert(buffer.end(), samples.begin(), samples.end());
    for (std::size_t i = from; i < buffer.size(); ++i) buffer[i] = finiteSample(buffer[i]);
}

}  // namespace ostrel
