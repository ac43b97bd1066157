#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class ASRErrorCase {
    processingFailed,
    unsupportedPlatform,
    streamingConversionFailed,
    fileAccessFailed,
    encoderInstantiationFailed,
    notInitialized,
    invalidAudioData,
    modelLoadFailed,
    modelCompilationFailed,
};

// The recognition errors the recognisers share, each with its fixed description.
class ASRError : public platform::CaseError<ASRErrorCase> {
public:
    using Case = ASRErrorCase;

    static ASRError processingFailed(const std::string& message);
    static ASRError unsupportedPlatform(const std::string& message);
    static ASRError streamingConversionFailed(std::exception_ptr underlying);
    static ASRError fileAccessFailed(const std::filesystem::path& file, std::exception_ptr underlying);
    static ASRError encoderInstantiationFailed(const std::string& message);
    static ASRError notInitialized();
    static ASRError invalidAudioData();
    static ASRError modelLoadFailed();
    static ASRError modelCompilationFailed();

    // The message of processingFailed, unsupportedPlatform and encoderInstantiationFailed.
    const std::string& message() const noexcept { return message_; }
    const std::exception_ptr& underlying() const noexcept { return underlying_; }

private:
    ASRError(Case c, const std::string& description, std::string message = {}, std::exception_ptr underlying = nullptr)
        : CaseError(c, description), message_(std::move(message)), underlying_(std::move(underlying)) {}

    std::string message_;
    std::exception_ptr underlying_;
};

}  // namespace ostrel
