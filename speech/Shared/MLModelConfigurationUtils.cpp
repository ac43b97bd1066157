#include "speech/Shared/MLModelConfigurationUtils.hpp"

#include "platform/Paths.hpp"

namespace ostrel {

std::filesystem::path MLModelConfigurationUtils::defaultModelsDirectory(std::optional<Repo> r) {
    auto root = platform::dataHome() / "Ostrel" / "Models";
    if (r) root /= repo::folderName(*r);
    return root;
}

ModelConfiguration MLModelConfigurationUtils::defaultConfiguration(ComputeUnits computeUnits) {
    ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

}  // namespace ostrel
