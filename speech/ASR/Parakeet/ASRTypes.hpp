#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtConfig.hpp"
#include "speech/Shared/ASRPerformanceMetrics.hpp"

namespace ostrel {

// The recogniser's settings.
struct ASRConfig {
    int sampleRate = 16000;
    TdtConfig tdtConfig{};
    int encoderHiddenSize = 1024;
    int parallelChunkConcurrency = 4;
    bool streamingEnabled = true;
    int streamingThreshold = 480000;
    std::optional<bool> melChunkContextOverride;
    bool dualDecodeArbitration = false;
    bool seamGapRepair = true;
    double seamGapRepairMinGapSeconds = 1.5;

    ASRConfig() = default;
    // Concurrency below 1 is stored as 1; a minimum gap below 0.5 s (or NaN) as 0.5.
    ASRConfig(int sampleRate, TdtConfig tdtConfig, int encoderHiddenSize, int parallelChunkConcurrency,
              bool streamingEnabled, int streamingThreshold, std::optional<bool> melChunkContext,
              bool dualDecodeArbitration, bool seamGapRepair, double seamGapRepairMinGapSeconds);

    bool melChunkContext() const { return melChunkContextOverride.value_or(true); }

    static const ASRConfig& defaults();
};

// One emitted token with its times in seconds.
struct TokenTiming {
    std::string token;
    int tokenId = 0;
    double startTime = 0;
    double endTime = 0;
    float confidence = 0;
    bool operator==(const TokenTiming&) const = default;
};

struct WordTiming {
    std::string word;
    double startTime = 0;
    double endTime = 0;
    bool operator==(const WordTiming&) const = default;
};

// One recognition result.
struct ASRResult {
    std::string text;
    float confidence = 0;
    double duration = 0;
    double processingTime = 0;
    std::optional<std::vector<TokenTiming>> tokenTimings;
    std::optional<ASRPerformanceMetrics> performanceMetrics;
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    std::optional<std::vector<std::string>> ctcAppliedTerms;

    // duration / processingTime in single precision, unguarded.
    float rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }
    ASRResult withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
                            std::optional<std::vector<std::string>> applied) const;
};

// Joins sub-word tokens into words with times.
std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokens);

void to_json(nlohmann::json& j, const TokenTiming& t);
void from_json(const nlohmann::json& j, TokenTiming& t);
void to_json(nlohmann::json& j, const WordTiming& w);
void from_json(const nlohmann::json& j, WordTiming& w);
void to_json(nlohmann::json& j, const ASRResult& r);
void from_json(const nlohmann::json& j, ASRResult& r);

}  // namespace ostrel
