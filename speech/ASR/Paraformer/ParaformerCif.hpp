#pragma once

#include <vector>

namespace ostrel::ParaformerCif {

struct Fired {
    std::vector<std::vector<float>> embeds;  // one acoustic embedding per token
    std::vector<int> fireFrames;             // the step at which each token fired (T for the tail step)
};

// Continuous integrate-and-fire: weights are summed frame by frame and a token fires, with the
// weighted sum of the frames it covers, each time the sum reaches 1.0; a tail step of weight
// 0.45 lets a pending token fire after the last frame. At most one token fires per step.
Fired integrateAndFireWithFireFrames(const std::vector<std::vector<float>>& encRows, const std::vector<float>& alphas);

}  // namespace ostrel::ParaformerCif
