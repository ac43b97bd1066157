#pragma once
// Geometry of the English cache-aware streaming model, with built-in defaults (the 2240 ms
// model) and a reader for the "metadata.json" beside the models.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ostrel {

struct NemotronStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128;
    std::int64_t chunkMelFrames = 224;
    std::int64_t chunkMs = 2240;
    std::int64_t preEncodeCache = 9;
    std::int64_t totalMelFrames = 233;
    std::int64_t vocabSize = 1024;
    std::int64_t blankIdx = 1024;
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape{1, 24, 70, 1024};
    std::vector<std::int64_t> cacheTimeShape{1, 24, 1024, 8};

    NemotronStreamingConfig() = default;
    // Reads the file; a key that is missing or of the wrong type takes the 1120 ms model's
    // value. Read and parse errors pass through; a top level that is not an object throws
    // ASRError::processingFailed("Invalid metadata.json format").
    static NemotronStreamingConfig fromFile(const std::filesystem::path& file);

    std::int64_t chunkSamples() const { return chunkMelFrames * 160; }
};

}  // namespace ostrel
