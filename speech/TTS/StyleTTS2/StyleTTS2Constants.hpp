#pragma once

#include <array>

namespace ostrel {

// Fixed values of the StyleTTS2 synthesiser: audio rate, token axes, reference-mel analysis,
// diffusion schedule, style weights and the style-vector layout.
struct StyleTTS2Constants {
    static constexpr int sampleRate = 24000;
    static constexpr int hopSamples = 300;
    static constexpr int tailTrimSamples = 50;
    static constexpr int defaultBertTokens = 57;
    static constexpr std::array<int, 3> bucketTokenSizes{64, 128, 256};
    // A chunk and its leading pad token fit the largest bucket.
    static constexpr int maxPhonemeChunkChars = bucketTokenSizes.back() - 1;

    static constexpr int melNFFT = 2048;
    static constexpr int melWinLength = 1200;
    static constexpr int melHopLength = 300;
    static constexpr int melNMels = 80;
    static constexpr int melFilterSampleRate = 16000;
    static constexpr float melLogMean = -4.0f;
    static constexpr float melLogStd = 4.0f;
    static constexpr float melLogEpsilon = 0.00001f;

    static constexpr int diffusionSteps = 5;
    static constexpr double sigmaMin = 0.0001;
    static constexpr double sigmaMax = 3.0;
    static constexpr double rhoSchedule = 9.0;

    static constexpr float defaultAlpha = 0.3f;
    static constexpr float defaultBeta = 0.7f;
    static constexpr int styleDim = 256;
    static constexpr int refSplit = 128;
    static constexpr bool applyHifiganAsrShift = true;
};

}  // namespace ostrel
