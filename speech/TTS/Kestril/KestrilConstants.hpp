#pragma once

#include <array>

#include "speech/TTS/Kestril/KestrilVariant.hpp"

namespace ostrel {

// Fixed values of the Kestril synthesiser.
struct KestrilConstants {
    static constexpr int sampleRate = 24000;
    static constexpr int hopLength = 256;       // samples per acoustic frame
    static constexpr int encoderTokens = 512;   // fixed token length of the encoder input
    // Frame buckets of the synthesiser, one synthesizer model each, ascending.
    static constexpr std::array<int, 8> frameBuckets{256, 384, 512, 640, 768, 896, 1024, 2048};
    static constexpr int maxFrames = 2048;
    static constexpr int maxPhonemeChunkChars = 240;
    static constexpr float defaultNoiseScale = 0.667f;
    static constexpr float defaultSpeed = 1.0f;
    static constexpr double edgeFadeMs = 5.0;  // 120 samples at 24 kHz

    static constexpr int interChannels(KestrilVariant variant) { return variant == KestrilVariant::nano ? 128 : 192; }
};

}  // namespace ostrel
