#include "speech/ASR/Parakeet/SlidingWindow/Live/SlidingWindowAsrError.hpp"

#include "speech/Shared/Download/DomainError.hpp"

namespace ostrel {

std::string audioSourceName(AudioSource source) { return source == AudioSource::microphone ? "microphone" : "system"; }

SlidingWindowAsrError SlidingWindowAsrError::streamAlreadyExists(AudioSource source) {
    return {Case::streamAlreadyExists, "A stream already exists for source: " + audioSourceName(source)};
}
SlidingWindowAsrError SlidingWindowAsrError::audioBufferProcessingFailed(std::exception_ptr underlying) {
    const std::string text = describeError(underlying);
    return {Case::audioBufferProcessingFailed, "Audio buffer processing failed: " + text, std::move(underlying)};
}
SlidingWindowAsrError SlidingWindowAsrError::audioConversionFailed(std::exception_ptr underlying) {
    const std::string text = describeError(underlying);
    return {Case::audioConversionFailed, "Audio conversion failed: " + text, std::move(underlying)};
}
SlidingWindowAsrError SlidingWindowAsrError::modelProcessingFailed(std::exception_ptr underlying) {
    const std::string text = describeError(underlying);
    return {Case::modelProcessingFailed, "Model processing failed: " + text, std::move(underlying)};
}
SlidingWindowAsrError SlidingWindowAsrError::invalidConfiguration(const std::string& message) {
    return {Case::invalidConfiguration, "Invalid configuration: " + message, nullptr, message};
}
SlidingWindowAsrError SlidingWindowAsrError::modelsNotLoaded() {
    return {Case::modelsNotLoaded, "ASR models have not been loaded"};
}
SlidingWindowAsrError SlidingWindowAsrError::bufferOverflow() {
    return {Case::bufferOverflow, "Audio buffer overflow occurred"};
}

}  // namespace ostrel
