#pragma once
// Log-mel front end of the cache-aware encoders: one chunk of samples to a float32
// [1, mel bins, frames] array (time fastest). One extractor serves one call at a time;
// copies share the same front end.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/ml/MultiArray.hpp"

namespace ostrel {

class AudioMelSpectrogram;

struct NemotronMelExtractor {
    std::shared_ptr<AudioMelSpectrogram> mel;
    std::int64_t nMels = 128;
    std::int64_t hopLength = 160;

    // The front end the English recogniser uses: 512-point FFT, 400-sample symmetric Hann
    // window, hop 160, 0-8000 Hz, pre-emphasis 0.97, additive log floor 2^-24.
    static NemotronMelExtractor makeDefault(std::int64_t melFeatures);

    platform::ml::MultiArrayPtr melSpectrogram(std::span<const float> samples) const;
};

}  // namespace ostrel
