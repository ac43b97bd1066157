#include "speech/ASR/Parakeet/Streaming/StreamingChunkSize.hpp"

namespace ostrel::streamingChunkSize {

namespace {
struct Geometry {
    int durationMs, chunkSamples, melFrames, shiftSamples, validOutputLen, preCacheSize;
    const char* subdirectory;
    Repo repo;
};
const Geometry& geometry(StreamingChunkSize c) {
    static const Geometry ms160{160, 2560, 17, 1280, 2, 16, "160ms", Repo::parakeetEou160};
    static const Geometry ms320{630, 10080, 64, 5120, 4, 9, "320ms", Repo::parakeetEou320};
    static const Geometry ms1280{1280, 20480, 129, 20480, 16, 16, "1280ms", Repo::parakeetEou1280};
    switch (c) {
        case StreamingChunkSize::ms160: return ms160;
        case StreamingChunkSize::ms320: return ms320;
        case StreamingChunkSize::ms1280: break;
    }
    return ms1280;
}
}  // namespace

int durationMs(StreamingChunkSize c) { return geometry(c).durationMs; }
int chunkSamples(StreamingChunkSize c) { return geometry(c).chunkSamples; }
int melFrames(StreamingChunkSize c) { return geometry(c).melFrames; }
int shiftSamples(StreamingChunkSize c) { return geometry(c).shiftSamples; }
int validOutputLen(StreamingChunkSize c) { return geometry(c).validOutputLen; }
int preCacheSize(StreamingChunkSize c) { return geometry(c).preCacheSize; }
std::string modelSubdirectory(StreamingChunkSize c) { return geometry(c).subdirectory; }
Repo repo(StreamingChunkSize c) { return geometry(c).repo; }

}  // namespace ostrel::streamingChunkSize
