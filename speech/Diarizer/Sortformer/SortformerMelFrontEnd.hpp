#pragma once

#include <memory>

#include "speech/Shared/Audio/AudioMelSpectrogram.hpp"

namespace ostrel {

// The log-mel front end both Sortformer diarizers use: 16 kHz, 512-point transform, hop 160,
// window 400 (symmetric Hann), 128 bands up to 8 kHz, pre-emphasis 0.97, log floor 2^-24 added.
inline std::unique_ptr<AudioMelSpectrogram> makeSortformerMelSpectrogram() {
    return std::make_unique<AudioMelSpectrogram>(16000, 128, 512, 160, 400, 0.97f, 1, 5.9604645e-8f,
                                                 AudioMelSpectrogram::LogFloorMode::additive, false);
}

}  // namespace ostrel
