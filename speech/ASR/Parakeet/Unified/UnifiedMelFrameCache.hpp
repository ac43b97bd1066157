#pragma once
// The log-mel rows of one unified stream, kept by stream frame, so that each window of the
// streaming recogniser computes only the frames that no earlier window could give it.
//
// A window is its stream's samples from a start sample on, then zeros. A row of it is kept only
// when every sample it reads (the one before, for the pre-emphasis, included) is real audio of
// the window, or the window starts the stream: such a row is the same in every window that holds
// it. The rows that read the zeros after the audio or the cut at a later window's start are
// computed again each time. The features are therefore those of the whole-window extractor, bit
// for bit. One stream at a time; the owner clears it when its stream starts again.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/ml/MultiArray.hpp"

namespace ostrel {

struct UnifiedMelExtractor;

class UnifiedMelFrameCache {
public:
    // What mel.features(window, validCount) returns, for the window whose first sample is the
    // stream's sample `startSample`. Windows of one stream come in order of their ends; a start
    // that is not a whole number of hops is computed whole and kept nothing.
    std::pair<platform::ml::MultiArrayPtr, platform::ml::MultiArrayPtr> features(const UnifiedMelExtractor& mel,
                                                                                 std::span<const float> window,
                                                                                 std::int64_t validCount,
                                                                                 std::int64_t startSample);
    // Forgets the kept rows (a new stream, or other settings).
    void clear();
    // Rows the spectrogram has computed since this cache was made, for diagnostics and tests.
    std::int64_t computedFrames() const noexcept { return computedFrames_; }
    // Stream frames currently kept.
    std::int64_t keptFrames() const noexcept;

private:
    void keepRow(std::int64_t frame, const float* row);
    void dropBefore(std::int64_t frame);

    std::int64_t nMels_ = 0;
    std::int64_t firstFrame_ = 0;  // stream frame of the first kept row
    std::vector<float> rows_;      // kept rows in frame order, nMels_ values each
    std::int64_t computedFrames_ = 0;
};

}  // namespace ostrel
