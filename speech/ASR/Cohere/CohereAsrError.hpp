#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class CohereAsrErrorCase { modelNotFound, encodingFailed, decodingFailed, invalidInput, generationFailed };

// The Cohere recogniser's failures, each a fixed prefix and a message.
class CohereAsrError : public platform::CaseError<CohereAsrErrorCase> {
public:
    using Case = CohereAsrErrorCase;
    static CohereAsrError modelNotFound(const std::string& message) { return {Case::modelNotFound, "Model not found: ", message}; }
    static CohereAsrError encodingFailed(const std::string& message) { return {Case::encodingFailed, "Encoding failed: ", message}; }
    static CohereAsrError decodingFailed(const std::string& message) { return {Case::decodingFailed, "Decoding failed: ", message}; }
    static CohereAsrError invalidInput(const std::string& message) { return {Case::invalidInput, "Invalid input: ", message}; }
    static CohereAsrError generationFailed(const std::string& message) {
        return {Case::generationFailed, "Generation failed: ", message};
    }
    const std::string& message() const noexcept { return message_; }

private:
    CohereAsrError(Case c, const std::string& prefix, std::string message)
        : CaseError(c, prefix + message), message_(std::move(message)) {}
    std::string message_;
};

}  // namespace ostrel
