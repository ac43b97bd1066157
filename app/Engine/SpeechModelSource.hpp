#pragma once

#include "platform/Environment.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// Which Parakeet TDT v2 model set the application recognises with: the speech library's
// model cache (downloaded when missing), or a local folder that holds the set itself, given
// with "--model-dir DIR" or the environment variable WENDLOW_MODEL_DIR (the option wins).
struct SpeechModelSource {
    static constexpr const char* option = "--model-dir";
    static constexpr const char* environmentVariable = "WENDLOW_MODEL_DIR";

    std::optional<std::filesystem::path> folder;  // absolute; none for the model cache

    // "--model-dir DIR" or "--model-dir=DIR" among `args`, else the variable (empty counts
    // as unset). Throws platform::Error when the option has no folder.
    static SpeechModelSource fromArguments(const std::vector<std::string>& args,
                                           const platform::Environment& env = platform::Environment::process());

    // The Settings row: "Parakeet TDT 0.6B v2 · processor" for the cache, "Local model set ·
    // <folder name>" for a folder; the detail is the folder's whole path (empty for the cache).
    std::string settingsText() const;
    std::string settingsDetail() const;
};

}  // namespace wendlow
