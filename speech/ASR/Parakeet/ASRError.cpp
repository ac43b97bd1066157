#include "speech/ASR/Parakeet/ASRError.hpp"

namespace ostrel {

namespace {
std::string describe(const std::exception_ptr& e) {
    if (!e) return "unknown error";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}
}  // namespace

ASRError ASRError::processingFailed(const std::string& message) {
    return {Case::processingFailed, "ASR processing failed: " + message, message};
}
ASRError ASRError::unsupportedPlatform(const std::string& message) { return {Case::unsupportedPlatform, message, message}; }
ASRError ASRError::streamingConversionFailed(std::exception_ptr underlying) {
    return {Case::streamingConversionFailed, "Streaming audio conversion failed: " + describe(underlying), {}, underlying};
}
ASRError ASRError::fileAccessFailed(const std::filesystem::path& file, std::exception_ptr underlying) {
    return {Case::fileAccessFailed, "Failed to access audio file at " + file.string() + ": " + describe(underlying), {},
            underlying};
}
ASRError ASRError::encoderInstantiationFailed(const std::string& message) {
    return {Case::encoderInstantiationFailed, "Encoder ANE program failed to instantiate: " + message, message};
}
ASRError ASRError::notInitialized() {
    return {Case::notInitialized, "AsrManager not initialized. Call initialize() first."};
}
ASRError ASRError::invalidAudioData() {
    return {Case::invalidAudioData, "Invalid audio data provided. Must be at least 300ms of 16kHz audio."};
}
ASRError ASRError::modelLoadFailed() { return {Case::modelLoadFailed, "Failed to load Parakeet CoreML models."}; }
ASRError ASRError::modelCompilationFailed() {
    return {Case::modelCompilationFailed, "CoreML model compilation failed after recovery attempts."};
}

}  // namespace ostrel
