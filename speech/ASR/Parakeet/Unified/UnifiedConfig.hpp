#pragma once
// Sizes of one Parakeet Unified model build: the streaming context (left, chunk and right
// encoder frames), the audio geometry, the prediction network and the decoding limits.

#include <cstdint>
#include <string>

namespace ostrel {

struct UnifiedConfig {
    std::int64_t leftFrames = 0;
    std::int64_t chunkFrames = 0;
    std::int64_t rightFrames = 0;
    std::int64_t sampleRate = 0;
    std::int64_t frameSamples = 0;
    std::int64_t melFeatures = 0;
    std::int64_t decoderLayers = 0;
    std::int64_t decoderHidden = 0;
    std::int64_t blankIdx = 0;
    std::int64_t maxSymbolsPerFrame = 0;

    UnifiedConfig(std::int64_t leftFrames, std::int64_t chunkFrames, std::int64_t rightFrames, std::int64_t sampleRate,
                  std::int64_t frameSamples, std::int64_t melFeatures, std::int64_t decoderLayers,
                  std::int64_t decoderHidden, std::int64_t blankIdx, std::int64_t maxSymbolsPerFrame)
        : leftFrames(leftFrames),
          chunkFrames(chunkFrames),
          rightFrames(rightFrames),
          sampleRate(sampleRate),
          frameSamples(frameSamples),
          melFeatures(melFeatures),
          decoderLayers(decoderLayers),
          decoderHidden(decoderHidden),
          blankIdx(blankIdx),
          maxSymbolsPerFrame(maxSymbolsPerFrame) {}

    // The published build with the given context: 16 kHz, 80 ms frames, 128 mel bins, a
    // 2 x 640 prediction network, blank 1024, at most 10 symbols a frame.
    static UnifiedConfig standard(std::int64_t leftFrames, std::int64_t chunkFrames, std::int64_t rightFrames) {
        return UnifiedConfig(leftFrames, chunkFrames, rightFrames, 16000, 1280, 128, 2, 640, 1024, 10);
    }

    // "left_chunk_right", as in the streaming encoder's file name.
    std::string contextSuffix() const {
        return std::to_string(leftFrames) + "_" + std::to_string(chunkFrames) + "_" + std::to_string(rightFrames);
    }
    std::int64_t windowSamples() const { return (leftFrames + chunkFrames + rightFrames) * frameSamples; }
    std::int64_t latencyMs() const { return (chunkFrames + rightFrames) * frameSamples * 1000 / sampleRate; }
    std::int64_t chunkSamples() const { return chunkFrames * frameSamples; }
    std::int64_t rightSamples() const { return rightFrames * frameSamples; }

    bool operator==(const UnifiedConfig&) const = default;
};

}  // namespace ostrel
