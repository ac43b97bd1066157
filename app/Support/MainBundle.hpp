#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace wendlow {

// The installed application as a folder: the executable's folder, its resources folder
// when installed (<prefix>/bin/wendlow with <prefix>/share/wendlow), and the information
// dictionary. The dictionary is built in (name, identifier, version of this build) and
// overlaid, key by key, by "Info.json" in the resources folder, else in the executable's
// folder, when that file holds a JSON object.
struct MainBundle {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> resources;
    nlohmann::json info = nlohmann::json::object();

    // The bundle of the executable at `executable`.
    static MainBundle forExecutable(const std::filesystem::path& executable);
    // The running process's bundle, computed once.
    static const MainBundle& main();
    // The information dictionary this build carries.
    static nlohmann::json builtInInfo();
};

}  // namespace wendlow
