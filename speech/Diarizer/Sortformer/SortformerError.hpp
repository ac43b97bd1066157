#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class SortformerErrorCase {
    modelLoadFailed,
    preprocessorFailed,
    inferenceFailed,
    invalidState,
    configurationError,
    insufficientChunkLength,
    insufficientPredsLength,
    notInitialized,
    invalidAudioData,
};

// The errors of both Sortformer diarizers and their model holders.
class SortformerError : public platform::CaseError<SortformerErrorCase> {
public:
    static SortformerError modelLoadFailed(const std::string& m) { return {SortformerErrorCase::modelLoadFailed, m}; }
    static SortformerError preprocessorFailed(const std::string& m) { return {SortformerErrorCase::preprocessorFailed, m}; }
    static SortformerError inferenceFailed(const std::string& m) { return {SortformerErrorCase::inferenceFailed, m}; }
    static SortformerError invalidState(const std::string& m) { return {SortformerErrorCase::invalidState, m}; }
    static SortformerError configurationError(const std::string& m) { return {SortformerErrorCase::configurationError, m}; }
    static SortformerError insufficientChunkLength(const std::string& m) {
        return {SortformerErrorCase::insufficientChunkLength, m};
    }
    static SortformerError insufficientPredsLength(const std::string& m) {
        return {SortformerErrorCase::insufficientPredsLength, m};
    }
    static SortformerError notInitialized() { return {SortformerErrorCase::notInitialized, {}}; }
    static SortformerError invalidAudioData() { return {SortformerErrorCase::invalidAudioData, {}}; }

    const std::string& message() const noexcept { return message_; }

    static std::string description(SortformerErrorCase c, const std::string& m) {
        switch (c) {
            case SortformerErrorCase::modelLoadFailed: return "Failed to load Sortformer model: " + m;
            case SortformerErrorCase::preprocessorFailed: return "Preprocessor failed: " + m;
            case SortformerErrorCase::inferenceFailed: return "Inference failed: " + m;
            case SortformerErrorCase::invalidState: return "Invalid state: " + m;
            case SortformerErrorCase::configurationError: return "Configuration error: " + m;
            case SortformerErrorCase::insufficientChunkLength: return "Insufficient chunk length: " + m;
            case SortformerErrorCase::insufficientPredsLength: return "Insufficient preds length: " + m;
            case SortformerErrorCase::notInitialized: return "Sortformer diarizer not initialized. Call initialize() first.";
            case SortformerErrorCase::invalidAudioData: return "Invalid audio data provided.";
        }
        return "";
    }

private:
    SortformerError(SortformerErrorCase c, const std::string& m) : CaseError(c, description(c, m)), message_(m) {}
    std::string message_;
};

}  // namespace ostrel
