#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ml/MultiArray.hpp"

namespace platform::ml {

class ComputeTeam;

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
    // While a prediction runs, a thread of its pool that finds no work spins for up to a
    // millisecond before it blocks, and every thread stops spinning when the prediction returns.
    // For a large model whose operators follow one another back to back this saves waking a
    // blocked thread for each operator; small models called many times in a row are better off
    // blocking, as their spinning threads take the time slices the working ones wait for.
    bool spinWhilePredicting = false;
    // The model takes one row at a time (a prediction network, a joint), called over and over:
    // its products with constant weights and its LSTM layers run on the library's own row
    // kernels, across `threadCount` threads that keep looking for the next call for a
    // millisecond before they sleep; the engine keeps one thread for the rest of the graph.
    // The results equal the engine's to rounding and are the same on every processor.
    bool singleRowProducts = false;
    // The threads the row kernels compute on. Models given one team share its threads (a
    // prediction network and its joint, which take turns); a model loaded for single rows
    // without one makes its own of `threadCount` threads.
    std::shared_ptr<ComputeTeam> rowKernelTeam;
    bool allowLowPrecisionAccumulationOnGPU = false;
};

// A prediction's output backings: caller arrays that receive the named outputs in place.
struct PredictionOptions {
    std::map<std::string, std::shared_ptr<MultiArray>> outputBackings;
};

}  // namespace platform::ml
