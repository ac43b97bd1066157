#pragma once

#include <span>
#include <vector>

#include "speech/Diarizer/Core/DiarizerTypes.hpp"

namespace ostrel::AudioValidation {

// Whether 16 kHz samples are usable: at least a second, not empty, not silent.
AudioValidationResult validateAudio(std::span<const float> samples);
// Whether an embedding is usable: not empty, finite, length above 0.1.
bool validateEmbedding(const std::vector<float>& embedding);

}  // namespace ostrel::AudioValidation
