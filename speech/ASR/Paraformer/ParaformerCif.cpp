#include "speech/ASR/Paraformer/ParaformerCif.hpp"

#include <algorithm>

#include "speech/ASR/Paraformer/ParaformerConfig.hpp"

namespace ostrel::ParaformerCif {

Fired integrateAndFireWithFireFrames(const std::vector<std::vector<float>>& encRows, const std::vector<float>& alphas) {
    const std::size_t T = std::min(encRows.size(), alphas.size());
    const std::size_t D = encRows.empty() ? static_cast<std::size_t>(ParaformerConfig::encoderDim) : encRows.front().size();
    const std::vector<float> zeros(D, 0.0f);
    Fired out;
    float sum = 0.0f;
    std::vector<float> accumulator(D, 0.0f);
    for (std::size_t i = 0; i <= T; ++i) {
        const float a = i < T ? alphas[i] : ParaformerConfig::cifTailThreshold;
        const std::vector<float>& x = i < T ? encRows[i] : zeros;
        const std::size_t width = std::min(D, x.size());
        sum += a;
        if (sum < ParaformerConfig::cifThreshold) {
            for (std::size_t d = 0; d < width; ++d) accumulator[d] += a * x[d];
            continue;
        }
        sum -= 1.0f;
        const float w = a - sum;
        for (std::size_t d = 0; d < width; ++d) accumulator[d] += w * x[d];
        out.embeds.push_back(accumulator);
        out.fireFrames.push_back(static_cast<int>(i));
        const float rest = a - w;
        std::fill(accumulator.begin(), accumulator.end(), 0.0f);
        for (std::size_t d = 0; d < width; ++d) accumulator[d] = rest * x[d];
    }
    return out;
}

}  // namespace ostrel::ParaformerCif
