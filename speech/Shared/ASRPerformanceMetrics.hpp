#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ostrel {

// Where the time of one recognition went and what it cost.
struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    float rtfx = 0;
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization;

    // Eight lines for logs and reports, no trailing line feed.
    std::string summary() const;

    bool operator==(const ASRPerformanceMetrics&) const = default;
};

void to_json(nlohmann::json& j, const ASRPerformanceMetrics& m);
// Throws nlohmann::json::exception for a missing required key or a wrong type.
void from_json(const nlohmann::json& j, ASRPerformanceMetrics& m);

}  // namespace ostrel
