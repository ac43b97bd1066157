#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class AudioConverterErrorCase {
    conversionFailed,
    sampleBufferCopyFailed,
    failedToCreateConverter,
    failedToCreateBuffer,
    sampleBufferFormatMissing,
    failedToCreateSourceFormat,
};

class AudioConverterError : public platform::CaseError<AudioConverterErrorCase> {
public:
    // `underlying` is the description of the error that caused it, if any.
    static AudioConverterError conversionFailed(std::optional<std::string> underlying = std::nullopt) {
        return AudioConverterError(AudioConverterErrorCase::conversionFailed,
                                   "Audio conversion failed: " + underlying.value_or("Unknown error"));
    }
    static AudioConverterError sampleBufferCopyFailed(std::int32_t status) {
        AudioConverterError e(AudioConverterErrorCase::sampleBufferCopyFailed,
                              "Failed to copy samples from CMSampleBuffer (status: " + std::to_string(status) + ")");
        e.status_ = status;
        return e;
    }
    static AudioConverterError failedToCreateConverter() {
        return AudioConverterError(AudioConverterErrorCase::failedToCreateConverter, "Failed to create audio converter");
    }
    static AudioConverterError failedToCreateBuffer() {
        return AudioConverterError(AudioConverterErrorCase::failedToCreateBuffer, "Failed to create conversion buffer");
    }
    static AudioConverterError sampleBufferFormatMissing() {
        return AudioConverterError(AudioConverterErrorCase::sampleBufferFormatMissing,
                                   "Sample buffer is missing a valid audio format description.");
    }
    static AudioConverterError failedToCreateSourceFormat() {
        return AudioConverterError(AudioConverterErrorCase::failedToCreateSourceFormat,
                                   "Failed to create a source audio format description for CMSampleBuffer.");
    }

    // The status of sampleBufferCopyFailed (0 for the other cases).
    std::int32_t status() const { return status_; }

private:
    AudioConverterError(AudioConverterErrorCase c, const std::string& d) : CaseError(c, d) {}
    std::int32_t status_ = 0;
};

}  // namespace ostrel
