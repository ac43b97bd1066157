#pragma once

#include <array>
#include <cstdint>

namespace ostrel {

// The constants of the Canary model family.
struct CanaryConfig {
    CanaryConfig() = delete;

    static constexpr int sampleRate = 16000;
    static constexpr int maxSamples = 240000;  // one model window, 15 s
    static constexpr double chunkOverlapSeconds = 3.0;
    static constexpr int chunkOverlapSamples = 48000;
    static constexpr int melDim = 128;
    static constexpr int melFrames = 1501;
    static constexpr int encoderHidden = 1024;
    static constexpr int encoderFrames = 188;
    static constexpr int maxDecoderSteps = 128;  // sequence length when the decoder declares none
    static constexpr int vocabSize = 16384;
    static constexpr int eosId = 3;
    static constexpr int padId = 2;
    static constexpr int bosId = 4;
    // The English transcription prompt with punctuation that opens every decoder sequence.
    static constexpr std::array<std::int32_t, 10> promptEnTranscribePnc{16053, 7, 4, 16, 64, 64, 5, 9, 11, 13};
};

}  // namespace ostrel
