#pragma once

// A chunk decode that records every request it is handed and answers as the tiny model set
// would on scripted audio (TinyParakeet.hpp): frame t of the window carries token id, duration
// bin and probability in its first three samples. It decodes the frames from
// `initialTimeIndexOverride` (else `contextFrameAdjustment`) up to the window's audio frames
// (the smaller of `actualAudioFrames` and the frames `originalLength` fills), skips blanks,
// stamps each token with `globalFrameOffset` added and keeps only those after
// `emitTokensAfterGlobalFrame`. So a wrong offset, context, length or emission bound shows in
// the text as well as in the record.

#include <mutex>
#include <vector>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"

namespace ostrel::testing {

class RecordingChunkDecode {
public:
    explicit RecordingChunkDecode(int blank = 1024) : blank_(blank) {}

    ChunkProcessor::ChunkInference decode();
    // The requests so far, in the order they came.
    std::vector<ChunkProcessor::ChunkInferenceRequest> requests() const;
    // The same ordered by `globalFrameOffset` (parallel workers start in any order).
    std::vector<ChunkProcessor::ChunkInferenceRequest> requestsByOffset() const;

private:
    int blank_;
    mutable std::mutex mutex_;
    std::vector<ChunkProcessor::ChunkInferenceRequest> requests_;
};

}  // namespace ostrel::testing
