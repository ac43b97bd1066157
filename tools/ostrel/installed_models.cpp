#include "installed_models.hpp"

#include <system_error>

#include "platform/Paths.hpp"

namespace ostrel::tool {

namespace fs = std::filesystem;

fs::path setupDependencyFolder(const platform::Environment& env) {
    if (const auto v = env.value("WENDLOW_DEPS_DIR"); v && !v->empty()) return *v;
#ifdef OSTREL_SETUP_DEPS_DIR
    std::error_code ec;
    if (fs::is_directory(OSTREL_SETUP_DEPS_DIR, ec)) return OSTREL_SETUP_DEPS_DIR;
#endif
    return platform::cacheHome() / "wendlow-deps";
}

std::optional<fs::path> installedSileroModel(const platform::Environment& env) {
    const fs::path file = setupDependencyFolder(env) / "silero-vad" / "weights" / "silero_vad_16k_op15.onnx";
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) return file;
    return std::nullopt;
}

}  // namespace ostrel::tool
