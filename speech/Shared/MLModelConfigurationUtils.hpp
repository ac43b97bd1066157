#pragma once

#include "speech/Repo.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace platform::ml {
class Model;
}

namespace ostrel {

// The processing units a model may use.
enum class ComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };

// What a model is loaded with.
struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;
};

using LoadedModel = std::shared_ptr<platform::ml::Model>;
// Loads one compiled model folder; throws the model runtime's error.
using ModelLoadFunction = std::function<LoadedModel(const std::filesystem::path& folder, const ModelConfiguration&)>;

struct MLModelConfigurationUtils {
    // Application Support + "Ostrel/Models" [+ the repository's folder]; nothing is created.
    static std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo = std::nullopt);
    // Low-precision accumulation on the GPU allowed, the given compute units.
    static ModelConfiguration defaultConfiguration(ComputeUnits computeUnits);
};

}  // namespace ostrel
