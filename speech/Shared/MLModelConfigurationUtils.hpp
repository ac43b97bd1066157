#pragma once

#include "speech/Repo.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ml/ModelConfiguration.hpp"

namespace platform::ml {
class Model;
}

namespace ostrel {

// The processing units a model may use, and what a model is loaded with (the model runtime's).
using ComputeUnits = platform::ml::ComputeUnits;
using ModelConfiguration = platform::ml::ModelConfiguration;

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
