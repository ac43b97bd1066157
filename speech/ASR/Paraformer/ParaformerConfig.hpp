#pragma once

#include <array>
#include <optional>
#include <string>

namespace ostrel {

// The constants of the Paraformer recogniser.
struct ParaformerConfig {
    ParaformerConfig() = delete;

    static constexpr int sampleRate = 16000;
    static constexpr float waveformScale = 32768.0f;
    static constexpr int featureDim = 560;
    static constexpr int encoderDim = 512;
    static constexpr std::array<int, 5> encoderBuckets{128, 256, 512, 1024, 1800};
    static constexpr int decoderEncFrames = 512;
    static constexpr int decoderMaxTokens = 128;
    static constexpr int blankId = 0;
    static constexpr int sosId = 1;
    static constexpr int eosId = 2;
    static constexpr float cifThreshold = 1.0f;
    static constexpr float cifTailThreshold = 0.45f;

    // The first bucket not below the frame count; 1800 beyond every bucket.
    static int pickEncoderBucket(int frames) {
        for (int b : encoderBuckets)
            if (b >= frames) return b;
        return encoderBuckets.back();
    }
};

enum class ParaformerPrecision { fp16, int8 };

inline std::string toString(ParaformerPrecision p) { return p == ParaformerPrecision::int8 ? "int8" : "fp16"; }
inline std::optional<ParaformerPrecision> paraformerPrecisionFromString(const std::string& s) {
    if (s == "fp16") return ParaformerPrecision::fp16;
    if (s == "int8") return ParaformerPrecision::int8;
    return std::nullopt;
}

}  // namespace ostrel
