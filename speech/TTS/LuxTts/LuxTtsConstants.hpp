#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel {

namespace LuxTtsConstants {
inline constexpr int melSampleRate = 24000;
inline constexpr int outputSampleRate = 48000;
inline constexpr int nFFT = 1024;
inline constexpr int hopLength = 256;
inline constexpr int nMels = 100;
inline constexpr float logMelFloor = 1e-7f;
inline constexpr float featScale = 0.1f;
inline constexpr int maxTokens = 256;
inline constexpr int maxFrames = 1024;
inline constexpr int featDim = 100;
inline constexpr int numSteps = 4;
inline constexpr double tShift = 0.5;
inline constexpr float guidanceScale = 3.0f;
inline constexpr float defaultSpeed = 1.0f;
inline constexpr float targetRms = 0.1f;
inline constexpr double maxPromptSeconds = 5.0;
inline constexpr std::array<int, 2> vocoderBuckets = {282, 555};
inline constexpr int hop48k = 512;
inline constexpr std::uint64_t defaultSeed = 42;
}  // namespace LuxTtsConstants

// One synthesis: mono 48 kHz samples within [-1, 1] and the frame counts behind them.
struct LuxTtsSynthesisResult {
    std::vector<float> samples;
    int sampleRate = LuxTtsConstants::outputSampleRate;
    int promptFrames = 0;
    int generatedFrames = 0;
    int featuresLength = 0;
};

}  // namespace ostrel
