#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

// The online diarizer's errors, each with its fixed description.
enum class DiarizerErrorCase {
    processingFailed,
    notInitialized,
    modelDownloadFailed,
    modelCompilationFailed,
    embeddingExtractionFailed,
    invalidAudioData,
    memoryAllocationFailed,
    invalidArrayBounds,
};

class DiarizerError : public platform::CaseError<DiarizerErrorCase> {
public:
    // Any case but processingFailed, which carries a text (see processingFailed()).
    explicit DiarizerError(DiarizerErrorCase c) : CaseError(c, description(c, {})) {}

    static DiarizerError processingFailed(const std::string& message) {
        return DiarizerError(DiarizerErrorCase::processingFailed, message);
    }

    // The carried text of processingFailed (empty for the other cases).
    const std::string& message() const noexcept { return message_; }

    static std::string description(DiarizerErrorCase c, const std::string& message) {
        switch (c) {
        case DiarizerErrorCase::processingFailed: return "Processing failed: " + message;
        case DiarizerErrorCase::notInitialized: return "Diarization system not initialized. Call initialize() first.";
        case DiarizerErrorCase::modelDownloadFailed: return "Failed to download required models.";
        case DiarizerErrorCase::modelCompilationFailed: return "Failed to compile CoreML models.";
        case DiarizerErrorCase::embeddingExtractionFailed: return "Failed to extract speaker embedding from audio.";
        case DiarizerErrorCase::invalidAudioData: return "Invalid audio data provided.";
        case DiarizerErrorCase::memoryAllocationFailed: return "Failed to allocate ANE-aligned memory.";
        case DiarizerErrorCase::invalidArrayBounds: return "Array bounds exceeded for zero-copy view.";
        }
        return "";
    }

private:
    DiarizerError(DiarizerErrorCase c, const std::string& message)
        : CaseError(c, description(c, message)), message_(message) {}
    std::string message_;
};

}  // namespace ostrel
