#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "speech/ASR/Parakeet/ASRTypes.hpp"

namespace ostrel {

// What live recognition publishes once per decoded window.
struct SlidingWindowTranscriptionUpdate {
    std::string text;  // this window's text alone (after vocabulary boosting, when configured)
    bool isConfirmed = false;
    float confidence = 0;
    std::chrono::system_clock::time_point timestamp;
    std::vector<int> tokenIds;
    std::vector<TokenTiming> tokenTimings;  // on the stream's absolute time axis
    std::optional<std::vector<std::string>> ctcDetectedTerms;  // absent without boosting
    std::optional<std::vector<std::string>> ctcAppliedTerms;   // absent when none was applied

    SlidingWindowTranscriptionUpdate() = default;
    SlidingWindowTranscriptionUpdate(std::string text, bool isConfirmed, float confidence,
                                     std::chrono::system_clock::time_point timestamp, std::vector<int> tokenIds,
                                     std::vector<TokenTiming> tokenTimings,
                                     std::optional<std::vector<std::string>> ctcDetectedTerms = std::nullopt,
                                     std::optional<std::vector<std::string>> ctcAppliedTerms = std::nullopt)
        : text(std::move(text)),
          isConfirmed(isConfirmed),
          confidence(confidence),
          timestamp(timestamp),
          tokenIds(std::move(tokenIds)),
          tokenTimings(std::move(tokenTimings)),
          ctcDetectedTerms(std::move(ctcDetectedTerms)),
          ctcAppliedTerms(std::move(ctcAppliedTerms)) {}

    // The token text of every timing, in order.
    std::vector<std::string> tokens() const {
        std::vector<std::string> out;
        out.reserve(tokenTimings.size());
        for (const auto& t : tokenTimings) out.push_back(t.token);
        return out;
    }
};

}  // namespace ostrel
