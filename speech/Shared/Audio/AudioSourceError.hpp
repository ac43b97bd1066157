#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class AudioSourceErrorCase { processingFailed };

class AudioSourceError : public platform::CaseError<AudioSourceErrorCase> {
public:
    static AudioSourceError processingFailed(const std::string& message) { return AudioSourceError(message); }
    // `name` is "Input" or "Output".
    static AudioSourceError failedToAllocateBuffer(const std::string& name, long long requestedFrames);

    const std::string& message() const { return message_; }

private:
    explicit AudioSourceError(const std::string& message)
        : CaseError(AudioSourceErrorCase::processingFailed, "Processing failed: " + message), message_(message) {}
    std::string message_;
};

}  // namespace ostrel
