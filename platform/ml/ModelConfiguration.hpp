#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ml/MultiArray.hpp"

namespace platform::ml {

// Where a model may run. Kept and reported as configured; on this platform every choice runs on the CPU.
enum class ComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

std::string toString(ComputeUnits units);
// Unknown text reads as `all`.
ComputeUnits computeUnitsFromString(const std::string& text);

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    // For a multifunction model: the function to load (empty = the default function).
    std::optional<std::string> functionName;
    // Threads one prediction may use (0 = the engine's default).
    int threadCount = 0;
    bool allowLowPrecisionAccumulationOnGPU = false;
};

// A prediction's output backings: caller arrays that receive the named outputs in place.
struct PredictionOptions {
    std::map<std::string, std::shared_ptr<MultiArray>> outputBackings;
};

}  // namespace platform::ml
