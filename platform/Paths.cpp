#include "platform/Paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {
fs::path fromEnv(const char* name, const fs::path& fallback) {
    const char* v = std::getenv(name);
    if (v && *v && fs::path(v).is_absolute()) return fs::path(v);
    return fallback;
}
}  // namespace

fs::path homeDirectory() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path("/");
}

fs::path configHome() { return fromEnv("XDG_CONFIG_HOME", homeDirectory() / ".config"); }
fs::path dataHome() { return fromEnv("XDG_DATA_HOME", homeDirectory() / ".local" / "share"); }
fs::path stateHome() { return fromEnv("XDG_STATE_HOME", homeDirectory() / ".local" / "state"); }
fs::path cacheHome() { return fromEnv("XDG_CACHE_HOME", homeDirectory() / ".cache"); }
fs::path temporaryDirectory() { return fromEnv("TMPDIR", fs::path("/tmp")); }

}  // namespace platform
