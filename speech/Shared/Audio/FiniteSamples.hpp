#pragma once

#include <cmath>
#include <optional>
#include <vector>

namespace ostrel {

// Samples handed to an engine with every NaN or infinite value replaced by silence; none
// when all are finite already (the caller keeps its own samples then).
inline std::optional<std::vector<float>> finiteCopy(const std::vector<float>& samples) {
    std::size_t i = 0;
    while (i < samples.size() && std::isfinite(samples[i])) ++i;
    if (i == samples.size()) return std::nullopt;
    std::vector<float> out(samples);
    for (; i < out.size(); ++i)
        if (!std::isfinite(out[i])) out[i] = 0.0f;
    return out;
}

}  // namespace ostrel
