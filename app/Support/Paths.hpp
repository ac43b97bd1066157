#pragma once

#include <filesystem>
#include <string>

namespace wendlow {

// Where the application keeps its data files: $XDG_DATA_HOME/<Brand::name()> (default
// ~/.local/share/Wendlow). Computed once per process; the folder is created then.
struct Paths {
    Paths() = delete;

    static const std::filesystem::path& support();
    static std::filesystem::path history() { return support() / "history.json"; }
    static std::filesystem::path historyDB() { return support() / "history.sqlite"; }
    static std::filesystem::path dictionary() { return support() / "dictionary.json"; }

    // `dataHome` / `name`, created with its parents; a failure to create is ignored.
    static std::filesystem::path makeSupport(const std::filesystem::path& dataHome, const std::string& name);
};

}  // namespace wendlow
