#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class VadErrorCase { modelProcessingFailed, notInitialized, modelLoadingFailed };

// The recurrent voice activity detector's errors, each with its fixed description.
class VadError : public platform::CaseError<VadErrorCase> {
public:
    using Case = VadErrorCase;

    static VadError modelProcessingFailed(const std::string& message);
    static VadError notInitialized();
    static VadError modelLoadingFailed();

    // The text carried by modelProcessingFailed.
    const std::string& message() const noexcept { return message_; }

private:
    VadError(Case c, const std::string& description, std::string message = {})
        : CaseError(c, description), message_(std::move(message)) {}

    std::string message_;
};

}  // namespace ostrel
