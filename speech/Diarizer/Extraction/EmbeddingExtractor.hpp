#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "speech/Shared/AppLogger.hpp"
#include "speech/Shared/MLModelConfigurationUtils.hpp"

namespace ostrel {

class ANEMemoryOptimizer;

// Runs the speaker-embedding model once per local speaker of a chunk, with that speaker's
// frame mask; a speaker with too little mask activity gets 256 zeros and no model run.
class EmbeddingExtractor {
public:
    static constexpr std::int64_t embeddingSize = 256;
    static constexpr std::int64_t waveformLength = 160000;

    explicit EmbeddingExtractor(LoadedModel embeddingModel);

    // One embedding per mask, in mask order. Throws DiarizerError(memoryAllocationFailed),
    // DiarizerError::processingFailed for masks of different lengths or an "embedding"
    // output of fewer than 256 values, and passes prediction errors on.
    std::vector<std::vector<float>> getEmbeddings(std::span<const float> audio,
                                                  const std::vector<std::vector<float>>& masks,
                                                  float minActivityThreshold) const;

private:
    LoadedModel wespeakerModel_;
    AppLogger logger_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
};

}  // namespace ostrel
