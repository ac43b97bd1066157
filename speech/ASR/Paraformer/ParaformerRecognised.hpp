#pragma once

#include <memory>
#include <vector>

#include "platform/ml/MultiArray.hpp"
#include "speech/ASR/Paraformer/ParaformerManager.hpp"

namespace ostrel {

// What one pass of the recogniser leaves for decoding: the weights of the frames used, the
// number of tokens that fired (at most 128) and the decoder's logits (absent when none fired).
struct ParaformerManager::Recognised {
    int frames = 0;
    std::vector<float> alphas;
    int tokenCount = 0;
    std::shared_ptr<platform::ml::MultiArray> logits;
};

}  // namespace ostrel
