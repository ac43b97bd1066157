#pragma once
// Log-mel front end of the unified encoders: one fixed-length, zero-padded window of 16 kHz
// samples to a per-feature normalised [1, mel bins, frames] array and its valid frame count.
// Copies share one spectrogram; one window at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/ml/MultiArray.hpp"

namespace ostrel {

class AudioMelSpectrogram;

struct UnifiedMelExtractor {
    // Analysis sizes of the spectrogram: frame t reads the pre-emphasised samples from
    // t * hop - 200 up to t * hop + 200 (zeros outside the window).
    static constexpr std::int64_t fftSize = 512;
    static constexpr std::int64_t analysisWindow = 400;

    std::shared_ptr<AudioMelSpectrogram> mel;
    std::int64_t nMels = 128;
    std::int64_t hopLength = 160;
    std::int64_t windowSamples = 0;
    std::int64_t totalFrames = 1;

    // 512-point FFT, hop 160, 400-sample symmetric Hann window, 0-8000 Hz Slaney filterbank,
    // pre-emphasis 0.97, additive log floor 2^-24; totalFrames = windowSamples / 160 + 1.
    static UnifiedMelExtractor make(std::int64_t melFeatures, std::int64_t windowSamples);

    // `window` holds exactly windowSamples samples, the audio first; `validCount` real samples.
    // Returns ("mel" [1, nMels, totalFrames] float32, "mel_length" [1] int32).
    std::pair<platform::ml::MultiArrayPtr, platform::ml::MultiArrayPtr> features(std::span<const float> window,
                                                                                 std::int64_t validCount) const;

    // The same from raw log-mel rows of the window (frame-major, nMels a row; rows past the
    // valid frames may be missing or anything): normalised, laid out and counted as above.
    std::pair<platform::ml::MultiArrayPtr, platform::ml::MultiArrayPtr> featuresOfRows(std::vector<float> rows,
                                                                                       std::int64_t validCount) const;

    // Frame-major buffer (frames rows of nMels): every bin to zero mean and unit deviation over
    // the first validFrames frames, the later frames to 0.
    static void normalizePerFeature(std::span<float> buffer, std::int64_t nMels, std::int64_t frames,
                                    std::int64_t validFrames);
};

}  // namespace ostrel
