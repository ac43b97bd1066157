#pragma once
// Finds a model of a multilingual variant folder, compiled (".mlmodelc") or as a package
// (".mlpackage"), and turns a package into a compiled model folder in a temporary place.
// The model runtime reads a package as it is, so compiling is a copy of the package into a
// fresh folder named like the compiled model.

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

struct NemotronModelCompiler {
    struct Bundle {
        std::filesystem::path path;
        bool compiled = false;  // a compiled model folder, else a package
    };
    // folder/compiled when it exists, else folder/package when that exists, else none.
    static std::optional<Bundle> find(const std::filesystem::path& folder, const std::string& compiled,
                                      const std::string& package);
    // Whether anything is at `path`; an unreadable place counts as absent.
    static bool exists(const std::filesystem::path& path);
    // Throws std::filesystem::filesystem_error when the package cannot be read or copied.
    static std::filesystem::path compile(const std::filesystem::path& package);
};

}  // namespace ostrel
