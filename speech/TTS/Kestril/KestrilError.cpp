#include "speech/TTS/Kestril/KestrilError.hpp"

namespace ostrel {

using C = KestrilErrorCase;

KestrilError KestrilError::downloadFailed(const std::string& text) {
    return {C::downloadFailed, "Kestril model download failed: " + text};
}
KestrilError KestrilError::modelFileNotFound(const std::string& name) {
    return {C::modelFileNotFound, "Kestril model file not found: " + name};
}
KestrilError KestrilError::corruptedModel(const std::string& name, const std::string& underlying) {
    return {C::corruptedModel, "Kestril model " + name + " failed to load: " + underlying};
}
KestrilError KestrilError::phonemizationFailed(const std::string& text) {
    return {C::phonemizationFailed, "Kestril phonemization failed: " + text};
}
KestrilError KestrilError::inputProcessingFailed(const std::string& text) {
    return {C::inputProcessingFailed, "Kestril input processing failed: " + text};
}
KestrilError KestrilError::durationOverflow(std::int64_t frames, int maxFrames) {
    return {C::durationOverflow,
            "Predicted duration " + std::to_string(frames) + " frames exceeds the largest bucket (" +
                std::to_string(maxFrames) + "); shorten the input chunk.",
            frames};
}
KestrilError KestrilError::predictionFailed(const std::string& text) {
    return {C::predictionFailed, "Kestril CoreML prediction failed: " + text};
}
KestrilError KestrilError::notInitialized() {
    return {C::notInitialized, "Kestril backend is not initialized; call initialize() first."};
}

}  // namespace ostrel
