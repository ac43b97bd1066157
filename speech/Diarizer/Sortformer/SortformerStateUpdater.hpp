#pragma once

#include <cstdint>
#include <vector>

#include "speech/Diarizer/Sortformer/SortformerConfig.hpp"
#include "speech/Diarizer/Sortformer/SortformerStreamingState.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

// The speaker probabilities of one chunk: the core's confirmed frames and the right
// context's tentative ones, numSpeakers values per frame.
struct StreamingUpdateResult {
    std::vector<float> confirmed;
    std::vector<float> tentative;
    std::int64_t numSpeakers = 0;
    std::int64_t confirmedFrameCount() const { return numSpeakers ? static_cast<std::int64_t>(confirmed.size()) / numSpeakers : 0; }
    std::int64_t tentativeFrameCount() const { return numSpeakers ? static_cast<std::int64_t>(tentative.size()) / numSpeakers : 0; }
};

// Keeps the speaker cache and FIFO of a stream after every model run: splits the run's
// probabilities, appends the core's embeddings to the FIFO, moves overflow into the cache
// (updating the silence profile) and compresses an overflowing cache to the frames that best
// characterise each speaker plus averaged silence rows.
class SortformerStateUpdater {
public:
    explicit SortformerStateUpdater(SortformerConfig config);

    const SortformerConfig& config() const { return config_; }

    // `preds` holds the cache rows, the FIFO rows, then the chunk's frames; `chunk` the chunk's
    // embeddings. Every length is checked before anything changes: a failed update leaves the
    // state as it was. Throws SortformerError(insufficientChunkLength / insufficientPredsLength).
    StreamingUpdateResult streamingUpdate(SortformerStreamingState& state, const std::vector<float>& chunk,
                                          const std::vector<float>& preds, std::int64_t leftContext,
                                          std::int64_t rightContext) const;

    static std::vector<float> applySigmoid(const std::vector<float>& values);

    // The steps of compression, reachable for tests.
    void updateSilenceProfile(SortformerStreamingState& state, const float* embs, std::size_t embCount,
                              const float* preds, std::size_t predCount, std::int64_t frameCount) const;
    void compressSpkcache(SortformerStreamingState& state) const;
    std::vector<float> getLogPredScores(const std::vector<float>& preds, std::int64_t frameCount) const;
    void disableLowScores(const std::vector<float>& preds, std::vector<float>& scores, std::int64_t frameCount,
                          std::int64_t minPosScores) const;
    void boostTopKScores(std::vector<float>& scores, std::int64_t frameCount, std::int64_t k, float scaleFactor) const;
    struct TopK {
        std::vector<std::int64_t> indices;
        std::vector<bool> isDisabled;
    };
    TopK getTopKIndices(const std::vector<float>& scores, std::int64_t frameCount, std::int64_t k) const;

private:
    AppLogger logger_{"SortformerStateUpdater"};
    SortformerConfig config_;
};

}  // namespace ostrel
