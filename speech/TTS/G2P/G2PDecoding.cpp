#include "speech/TTS/G2P/G2PDecoding.hpp"

#include <limits>

#include "platform/ml/MultiArray.hpp"

namespace ostrel::g2p {

std::int64_t argmaxAtRow(const platform::ml::MultiArray& logits, std::int64_t row) {
    const auto& shape = logits.shape();
    if (shape.size() != 3 || shape[0] < 1 || shape[1] <= row) return -1;
    std::int64_t best = 0;
    float bestValue = -std::numeric_limits<float>::infinity();
    for (std::int64_t j = 0; j < shape[2]; ++j) {
        const float v = static_cast<float>(logits.value({0, row, j}));
        if (v > bestValue) {
            bestValue = v;
            best = j;
        }
    }
    return best;
}

}  // namespace ostrel::g2p
