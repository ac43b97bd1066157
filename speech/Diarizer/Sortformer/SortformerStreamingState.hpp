#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "speech/Diarizer/Sortformer/SortformerConfig.hpp"

namespace ostrel {

// The bounded memory of one Sortformer stream: a speaker cache of older pre-encoder
// embeddings chosen to represent every speaker, a FIFO of the newest ones, their speaker
// probabilities and the running mean of silent embeddings. Arrays are frame-major.
struct SortformerStreamingState {
    std::vector<float> spkcache;
    std::int64_t spkcacheLength = 0;
    std::optional<std::vector<float>> spkcachePreds;  // none until the cache first overflows
    std::vector<float> fifo;
    std::int64_t fifoLength = 0;
    std::optional<std::vector<float>> fifoPreds;  // none until the first chunk is added
    std::vector<float> meanSilenceEmbedding;
    std::int64_t silenceFrameCount = 0;

    SortformerStreamingState() = default;
    // Empty, with room for the most either array holds during an update.
    explicit SortformerStreamingState(const SortformerConfig& config);
    // Empties every array (the silence mean too).
    void cleanup();
};

// Cuts the log-mel features of a whole 16 kHz recording into model chunks.
class SortformerFeatureLoader {
public:
    struct Chunk {
        std::vector<float> chunkFeatures;  // frame-major, melFeatures per frame
        std::int64_t chunkLength = 0;      // mel frames
        std::int64_t leftOffset = 0;
        std::int64_t rightOffset = 0;
    };

    SortformerFeatureLoader(const SortformerConfig& config, const std::vector<float>& audio);

    std::int64_t numChunks() const { return numChunks_; }
    std::int64_t featLength() const { return featLength_; }
    // The next chunk, or none when no chunk with its full right context remains.
    std::optional<Chunk> next();

private:
    std::int64_t numChunks_ = 0;
    std::int64_t lc_ = 0, rc_ = 0, chunkLen_ = 0, melFeatures_ = 0;
    std::vector<float> featSeq_;
    std::int64_t featLength_ = 0, featSeqLength_ = 0;
    std::int64_t startFeat_ = 0, endFeat_ = 0;
};

}  // namespace ostrel
