#pragma once

#include <vector>

namespace ostrel {

// Settings of the greedy token-and-duration decoder.
struct TdtConfig {
    // Carried with the settings (callers set it and compare whole configurations); the decoding
    // loop always reads the duration head and does not look at this flag.
    bool includeTokenDuration = true;
    int maxSymbolsPerStep = 10;
    std::vector<int> durationBins{0, 1, 2, 3, 4};
    int blankId = 8192;
    int boundarySearchFrames = 20;
    int maxTokensPerChunk = 150;
    int consecutiveBlankLimit = 5;

    static const TdtConfig& defaults() {
        static const TdtConfig value{};
        return value;
    }

    bool operator==(const TdtConfig&) const = default;
};

}  // namespace ostrel
