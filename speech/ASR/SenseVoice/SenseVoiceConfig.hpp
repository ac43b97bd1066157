#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// The constants of the SenseVoice recogniser.
struct SenseVoiceConfig {
    SenseVoiceConfig() = delete;

    static constexpr int featureDim = 560;
    static constexpr std::array<int, 5> buckets{128, 256, 512, 1024, 1800};
    static constexpr int numQueryTokens = 4;  // output frames beyond the speech frames
    static constexpr int blankId = 0;
    static constexpr std::int32_t defaultLanguage = 0;
    static constexpr std::int32_t defaultTextNorm = 15;
    static constexpr int sampleRate = 16000;
    static constexpr float waveformScale = 32768.0f;
    static constexpr int maxFrames = 1800;

    // The first bucket not below the frame count; 1800 beyond every bucket.
    static int pickBucket(int frames) {
        for (int b : buckets)
            if (b >= frames) return b;
        return buckets.back();
    }
};

enum class SenseVoiceEncoderPrecision { fp16, int8, fp32 };

inline std::string toString(SenseVoiceEncoderPrecision p) {
    switch (p) {
        case SenseVoiceEncoderPrecision::fp16: return "fp16";
        case SenseVoiceEncoderPrecision::int8: return "int8";
        case SenseVoiceEncoderPrecision::fp32: return "fp32";
    }
    return "fp16";
}
inline std::optional<SenseVoiceEncoderPrecision> senseVoicePrecisionFromString(const std::string& s) {
    if (s == "fp16") return SenseVoiceEncoderPrecision::fp16;
    if (s == "int8") return SenseVoiceEncoderPrecision::int8;
    if (s == "fp32") return SenseVoiceEncoderPrecision::fp32;
    return std::nullopt;
}

}  // namespace ostrel
