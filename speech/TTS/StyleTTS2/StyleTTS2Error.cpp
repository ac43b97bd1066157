#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"

#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"

namespace ostrel {

using C = StyleTTS2ErrorCase;

StyleTTS2Error StyleTTS2Error::modelFileNotFound(const std::string& name) {
    return {C::modelFileNotFound, "StyleTTS2 model file not found: " + name};
}
StyleTTS2Error StyleTTS2Error::corruptedModel(const std::string& name, const std::string& underlying) {
    return {C::corruptedModel, "StyleTTS2 model appears corrupted: " + name + " (" + underlying + ")"};
}
StyleTTS2Error StyleTTS2Error::downloadFailed(const std::string& text) {
    return {C::downloadFailed, "StyleTTS2 download failed: " + text};
}
StyleTTS2Error StyleTTS2Error::unsupportedReferenceAudio(const std::string& text) {
    return {C::unsupportedReferenceAudio, "StyleTTS2 reference audio could not be loaded: " + text};
}
StyleTTS2Error StyleTTS2Error::textTooLong(int tokenCount, int maxLength) {
    return {C::textTooLong,
            "Text produced " + std::to_string(tokenCount) + " tokens; StyleTTS2 max bucket holds " +
                std::to_string(maxLength) + ".",
            tokenCount};
}
StyleTTS2Error StyleTTS2Error::noBucketAvailable(int tokenCount) {
    const auto& sizes = StyleTTS2Constants::bucketTokenSizes;
    const int maxBucket = sizes.empty() ? 0 : sizes.back();
    return {C::noBucketAvailable,
            "No StyleTTS2 token-axis bucket fits " + std::to_string(tokenCount) + " tokens (max bucket = " +
                std::to_string(maxBucket) + ").",
            tokenCount};
}
StyleTTS2Error StyleTTS2Error::phonemizationFailed(const std::string& text) {
    return {C::phonemizationFailed, "StyleTTS2 phonemization failed: " + text};
}
StyleTTS2Error StyleTTS2Error::inferenceFailed(const std::string& stage, const std::string& underlying) {
    return {C::inferenceFailed, "StyleTTS2 " + stage + " inference failed: " + underlying};
}
StyleTTS2Error StyleTTS2Error::invalidTensorShape(const std::string& stage, const std::string& expected,
                                                  const std::string& got) {
    return {C::invalidTensorShape, "StyleTTS2 " + stage + " tensor shape mismatch: expected " + expected + ", got " + got};
}
StyleTTS2Error StyleTTS2Error::notInitialized() {
    return {C::notInitialized, "StyleTTS2 manager has not been initialized. Call initialize() first."};
}

}  // namespace ostrel
