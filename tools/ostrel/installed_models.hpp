// Models that scripts/setup installs beside the build's other dependencies, which a command
// uses when none is named and the model cache has none.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/Environment.hpp"

namespace ostrel::tool {

// The dependency folder: $WENDLOW_DEPS_DIR, else the one this build was made with, else
// $XDG_CACHE_HOME/wendlow-deps (~/.cache/wendlow-deps).
std::filesystem::path setupDependencyFolder(const platform::Environment& env = platform::Environment::process());

// The silero voice-activity model (16 kHz ONNX) that setup installs, when it is there.
std::optional<std::filesystem::path> installedSileroModel(
    const platform::Environment& env = platform::Environment::process());

}  // namespace ostrel::tool
