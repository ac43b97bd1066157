#pragma once
// Turns a model package (".mlpackage") into a compiled model folder in a temporary place.
// The model runtime reads a package as it is, so compiling is a copy of the package into a
// fresh folder named like the compiled model.

#include <filesystem>

namespace ostrel {

struct NemotronModelCompiler {
    // Throws std::filesystem::filesystem_error when the package cannot be read or copied.
    static std::filesystem::path compile(const std::filesystem::path& package);
};

}  // namespace ostrel
