#pragma once

#include <span>
#include <vector>

#include "speech/VAD/VadTypes.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

class ANEMemoryOptimizer;
class AppLogger;

struct VadStepOutput {
    float probability = 0;
    std::vector<float> hiddenState;  // 128 values
    std::vector<float> cellState;    // 128 values
};

// One 4,096-sample chunk through the voice activity model, with the carried context and
// recurrent state. The model either has the detector's own interface ("audio_input" [1, 4160],
// "hidden_state", "cell_state" in; "vad_output", "new_hidden_state", "new_cell_state" out) or
// is a 512-sample silero network ("input", "state" [2, 1, 128], "sr" in; "output", "stateN"
// out), which the silero adapter runs eight times per chunk. The input arrays come from the
// pool; the caller serialises calls that share one pool. Every failure is thrown as
// VadError::modelProcessingFailed.
VadStepOutput runVadModelStep(const platform::ml::Model& model, ANEMemoryOptimizer& pool,
                              std::span<const float> chunk, const VadState& state, const AppLogger& logger);

namespace detail {
// True for the silero network's interface.
bool isSileroInterface(const platform::ml::Model& model);
// The silero adapter's step over the filled pooled inputs.
VadStepOutput runSileroStep(const platform::ml::Model& model, ANEMemoryOptimizer& pool, const float* audio4160,
                            const float* hidden, const float* cell, const AppLogger& logger);
}  // namespace detail

}  // namespace ostrel
