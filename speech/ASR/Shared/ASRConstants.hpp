#pragma once

#include <string_view>
#include <vector>

namespace ostrel {

// The fixed numbers the Parakeet-style recognisers, their windowing and their token
// post-processing agree on. Part of the library's contract: they must not drift.
struct ASRConstants {
    static constexpr int sampleRate = 16000;
    static constexpr double maxDurationSeconds = 15.0;
    static constexpr int maxModelSamples = 240000;
    static constexpr double minimumAudioDurationSeconds = 0.3;
    static constexpr int melHopSize = 160;
    static constexpr int encoderSubsampling = 8;
    static constexpr int samplesPerEncoderFrame = 1280;
    static constexpr double secondsPerEncoderFrame = 0.08;
    static constexpr int encoderHiddenSize = 1024;
    static constexpr int decoderHiddenSize = 640;
    static constexpr int standardOverlapFrames = 25;
    static constexpr int duplicateFrameTolerance = 25;
    static constexpr double highWERThreshold = 0.15;
    static constexpr float minConfidence = 0.1f;
    static constexpr float maxConfidence = 1.0f;
    // U+2581 LOWER ONE EIGHTH BLOCK, the vocabulary's word-start mark (not an underscore).
    static constexpr std::string_view sentencePieceWordBoundary = "\u2581";

    // Token ids treated as punctuation: 7883, 7952, 7948, in this order.
    static const std::vector<int>& punctuationTokens();

    // Encoder frames that `samples` fill: samples / 1280, rounded up.
    static int calculateEncoderFrames(int samples);
    // Samples in 0.3 s at `sampleRate`, fraction dropped.
    static int minimumRequiredSamples(int sampleRate);
};

}  // namespace ostrel
