#include "speech/ASR/Parakeet/Unified/UnifiedMelExtractor.hpp"

#include <algorithm>
#include <cmath>

#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

namespace ostrel {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

UnifiedMelExtractor UnifiedMelExtractor::make(std::int64_t melFeatures, std::int64_t windowSamples) {
    auto mel = std::make_shared<AudioMelSpectrogram>(16000, static_cast<int>(melFeatures), static_cast<int>(fftSize), 160,
                                                     static_cast<int>(analysisWindow), 0.97f, 1,
                                                     5.9604645e-8f, AudioMelSpectrogram::LogFloorMode::additive, false);
    return UnifiedMelExtractor{std::move(mel), melFeatures, 160, windowSamples, windowSamples / 160 + 1};
}

std::pair<platform::ml::MultiArrayPtr, platform::ml::MultiArrayPtr> UnifiedMelExtractor::features(
    std::span<const float> window, std::int64_t validCount) const {
    auto flat = mel->computeFlatTransposed(window, 0.0f, AudioMelSpectrogram::PaddingMode::center,
                                           static_cast<int>(totalFrames));
    return featuresOfRows(std::move(flat.mel), validCount);
}

std::pair<platform::ml::MultiArrayPtr, platform::ml::MultiArrayPtr> UnifiedMelExtractor::featuresOfRows(
    std::vector<float> rows, std::int64_t validCount) const {
    // The spectrogram may hand back fewer or more rows than asked for; the encoder's input has
    // exactly totalFrames.
    rows.resize(static_cast<std::size_t>(totalFrames * nMels), 0.0f);
    const std::int64_t validFrames = std::clamp<std::int64_t>(validCount / hopLength, 0, totalFrames);
    normalizePerFeature(rows, nMels, totalFrames, validFrames);

    auto melArray = MultiArray::make({1, nMels, totalFrames}, MultiArrayDataType::float32);
    float* dst = melArray->dataAs<float>();
    for (std::int64_t t = 0; t < totalFrames; ++t)
        for (std::int64_t m = 0; m < nMels; ++m) dst[m * totalFrames + t] = rows[static_cast<std::size_t>(t * nMels + m)];
    auto length = MultiArray::make({1}, MultiArrayDataType::int32);
    length->dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(validFrames);
    return {std::move(melArray), std::move(length)};
}

void UnifiedMelExtractor::normalizePerFeature(std::span<float> buffer, std::int64_t nMels, std::int64_t frames,
                                              std::int64_t validFrames) {
    if (validFrames < 1) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    const float n = static_cast<float>(validFrames);
    const float divisor = validFrames > 1 ? static_cast<float>(validFrames - 1) : 1.0f;
    for (std::int64_t m = 0; m < nMels; ++m) {
        float sum = 0;
        for (std::int64_t t = 0; t < validFrames; ++t) sum += buffer[static_cast<std::size_t>(t * nMels + m)];
        const float mean = sum / n;
        float squares = 0;
        for (std::int64_t t = 0; t < validFrames; ++t) {
            const float d = buffer[static_cast<std::size_t>(t * nMels + m)] - mean;
            squares += d * d;
        }
        const float scale = std::sqrt(squares / divisor) + 1e-5f;
        for (std::int64_t t = 0; t < frames; ++t) {
            float& v = buffer[static_cast<std::size_t>(t * nMels + m)];
            v = t < validFrames ? (v - mean) / scale : 0.0f;
        }
    }
}

}  // namespace ostrel
