#include "speech/TTS/LuxTts/LuxTtsError.hpp"

namespace ostrel {

using C = LuxTtsErrorCase;

LuxTtsError LuxTtsError::downloadFailed(const std::string& text) {
    return LuxTtsError(C::downloadFailed, "LuxTTS model download failed: " + text);
}
LuxTtsError LuxTtsError::modelFileNotFound(const std::string& text) {
    return LuxTtsError(C::modelFileNotFound, "LuxTTS model file not found: " + text);
}
LuxTtsError LuxTtsError::corruptedModel(const std::string& name, const std::string& underlying) {
    return LuxTtsError(C::corruptedModel, "LuxTTS model " + name + " failed to load: " + underlying);
}
LuxTtsError LuxTtsError::tokenizerFailed(const std::string& text) {
    return LuxTtsError(C::tokenizerFailed, "LuxTTS tokenizer failure: " + text);
}
LuxTtsError LuxTtsError::invalidPromptAudio(const std::string& text) {
    return LuxTtsError(C::invalidPromptAudio, "LuxTTS prompt audio invalid: " + text);
}
LuxTtsError LuxTtsError::inputTooLong(const std::string& text) {
    return LuxTtsError(C::inputTooLong, "LuxTTS input exceeds the fixed CoreML shape bucket: " + text);
}
LuxTtsError LuxTtsError::degenerateDuration(std::int64_t featuresLength, std::int64_t tokensCount) {
    return LuxTtsError(C::degenerateDuration,
                       "LuxTTS duration estimate is degenerate: features length " + std::to_string(featuresLength) +
                           " < token count " + std::to_string(tokensCount) +
                           " yields < 1 frame per token, which would collapse every frame onto the pad slot "
                           "(prompt too short or too many tokens)");
}
LuxTtsError LuxTtsError::inferenceFailed(const std::string& stage, const std::string& underlying) {
    return LuxTtsError(C::inferenceFailed, "LuxTTS inference failed at " + stage + ": " + underlying);
}
LuxTtsError LuxTtsError::notInitialized() {
    return LuxTtsError(C::notInitialized, "LuxTTS is not initialized. Call initialize() first.");
}

}  // namespace ostrel
