#pragma once

// Audio with every 97th sample lying (NaN, +inf, -inf in turn), and the same audio with those
// samples silent: a recogniser must hear the two alike.

#include <limits>
#include <utility>
#include <vector>

namespace ostrel::testing {

inline std::pair<std::vector<float>, std::vector<float>> withNonFiniteSamples(std::vector<float> audio) {
    auto silent = audio;
    const float lies[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < audio.size(); i += 97) {
        audio[i] = lies[(i / 97) % 3];
        silent[i] = 0.0f;
    }
    return {std::move(audio), std::move(silent)};
}

}  // namespace ostrel::testing
