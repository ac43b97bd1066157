#pragma once

#include <exception>
#include <string>

#include "platform/Error.hpp"
#include "speech/Shared/Audio/AudioSource.hpp"

namespace ostrel {

enum class SlidingWindowAsrErrorCase {
    streamAlreadyExists,
    audioBufferProcessingFailed,
    audioConversionFailed,
    modelProcessingFailed,
    invalidConfiguration,
    modelsNotLoaded,
    bufferOverflow,
};

// "microphone" or "system".
std::string audioSourceName(AudioSource source);

// The errors of live (sliding-window) recognition, each with its fixed description.
class SlidingWindowAsrError : public platform::CaseError<SlidingWindowAsrErrorCase> {
public:
    using Case = SlidingWindowAsrErrorCase;

    static SlidingWindowAsrError streamAlreadyExists(AudioSource source);
    static SlidingWindowAsrError audioBufferProcessingFailed(std::exception_ptr underlying);
    static SlidingWindowAsrError audioConversionFailed(std::exception_ptr underlying);
    static SlidingWindowAsrError modelProcessingFailed(std::exception_ptr underlying);
    static SlidingWindowAsrError invalidConfiguration(const std::string& message);
    static SlidingWindowAsrError modelsNotLoaded();
    static SlidingWindowAsrError bufferOverflow();

    // The wrapped error of the three wrapping cases (null otherwise).
    const std::exception_ptr& underlying() const noexcept { return underlying_; }
    // The message of invalidConfiguration.
    const std::string& message() const noexcept { return message_; }

private:
    SlidingWindowAsrError(Case c, const std::string& description, std::exception_ptr underlying = nullptr,
                          std::string message = {})
        : CaseError(c, description), underlying_(std::move(underlying)), message_(std::move(message)) {}

    std::exception_ptr underlying_;
    std::string message_;
};

}  // namespace ostrel
