#include "speech/Diarizer/Extraction/AudioValidation.hpp"

#include <cmath>

namespace ostrel::AudioValidation {

AudioValidationResult validateAudio(std::span<const float> samples) {
    AudioValidationResult r;
    const std::size_t n = samples.size();
    r.durationSeconds = static_cast<float>(n) / 16000.0f;
    if (r.durationSeconds < 1.0f) r.issues.push_back("Audio too short (minimum 1 second)");
    if (n == 0) r.issues.push_back("No audio data");
    float sum = 0;
    for (float x : samples) sum += x * x;
    const float rms = n == 0 ? 0.0f : std::sqrt(sum / static_cast<float>(n));
    if (rms < 0.01f) r.issues.push_back("Audio too quiet or silent");
    r.isValid = r.issues.empty();
    return r;
}

bool validateEmbedding(const std::vector<float>& e) {
    if (e.empty()) return false;
    float sum = 0;
    for (float x : e) {
        if (!std::isfinite(x)) return false;
        sum += x * x;
    }
    return std::sqrt(sum) > 0.1f;
}

}  // namespace ostrel::AudioValidation
