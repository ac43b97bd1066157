#pragma once

#include <filesystem>

namespace platform {

// XDG base folders, read from the environment at each call (tests set them).
std::filesystem::path homeDirectory();
std::filesystem::path configHome();  // $XDG_CONFIG_HOME, default ~/.config
std::filesystem::path dataHome();    // $XDG_DATA_HOME, default ~/.local/share (Application Support)
std::filesystem::path stateHome();   // $XDG_STATE_HOME, default ~/.local/state (Logs)
std::filesystem::path cacheHome();   // $XDG_CACHE_HOME, default ~/.cache
std::filesystem::path temporaryDirectory();  // $TMPDIR, default /tmp

}  // namespace platform
