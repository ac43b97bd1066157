#pragma once

#include <string>

#include "platform/Error.hpp"

namespace ostrel {

enum class OfflineDiarizationErrorCase {
    modelNotLoaded,
    invalidConfiguration,
    invalidBatchSize,
    processingFailed,
    exportFailed,
    noSpeechDetected,
};

// The whole-file diarizer's errors; every case but noSpeechDetected carries a detail text.
class OfflineDiarizationError : public platform::CaseError<OfflineDiarizationErrorCase> {
public:
    using Case = OfflineDiarizationErrorCase;

    static OfflineDiarizationError modelNotLoaded(const std::string& d) { return {Case::modelNotLoaded, d}; }
    static OfflineDiarizationError invalidConfiguration(const std::string& d) { return {Case::invalidConfiguration, d}; }
    static OfflineDiarizationError invalidBatchSize(const std::string& d) { return {Case::invalidBatchSize, d}; }
    static OfflineDiarizationError processingFailed(const std::string& d) { return {Case::processingFailed, d}; }
    static OfflineDiarizationError exportFailed(const std::string& d) { return {Case::exportFailed, d}; }
    static OfflineDiarizationError noSpeechDetected() { return {Case::noSpeechDetected, {}}; }

    const std::string& detail() const noexcept { return detail_; }

    static std::string description(Case c, const std::string& detail) {
        switch (c) {
        case Case::modelNotLoaded: return "Model not loaded: " + detail;
        case Case::invalidConfiguration: return "Invalid configuration: " + detail;
        case Case::invalidBatchSize: return "Invalid batch size: " + detail;
        case Case::processingFailed: return "Processing failed: " + detail;
        case Case::exportFailed: return "Failed to export data: " + detail;
        case Case::noSpeechDetected: return "No speech detected in audio";
        }
        return "";
    }

private:
    OfflineDiarizationError(Case c, const std::string& detail) : CaseError(c, description(c, detail)), detail_(detail) {}
    std::string detail_;
};

}  // namespace ostrel
