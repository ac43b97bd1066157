#pragma once
// Window geometry of the end-of-utterance models.

#include <string>

#include "speech/Repo.hpp"

namespace ostrel {

enum class StreamingChunkSize { ms160, ms320, ms1280 };

namespace streamingChunkSize {
int durationMs(StreamingChunkSize c);      // the window length: 160, 630, 1280
int chunkSamples(StreamingChunkSize c);    // 2560, 10080, 20480
int melFrames(StreamingChunkSize c);       // 17, 64, 129
int shiftSamples(StreamingChunkSize c);    // 1280, 5120, 20480
int validOutputLen(StreamingChunkSize c);  // 2, 4, 16
int preCacheSize(StreamingChunkSize c);    // 16, 9, 16
std::string modelSubdirectory(StreamingChunkSize c);
Repo repo(StreamingChunkSize c);
}  // namespace streamingChunkSize

}  // namespace ostrel
