#include "app/Support/MainBundle.hpp"

#include <fstream>
#include <sstream>

#ifndef WENDLOW_VERSION
#define WENDLOW_VERSION "0"
#endif

namespace wendlow {

namespace fs = std::filesystem;

namespace {

std::optional<nlohmann::json> readObject(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = nlohmann::json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

}  // namespace

nlohmann::json MainBundle::builtInInfo() {
    return {
        {"CFBundleName", "Wendlow"},
        {"CFBundleIdentifier", "com.corvenith.wendlow"},
        {"CFBundleShortVersionString", WENDLOW_VERSION},
        {"CFBundleVersion", WENDLOW_VERSION},
    };
}

MainBundle MainBundle::forExecutable(const fs::path& executable) {
    MainBundle bundle;
    bundle.folder = executable.parent_path();
    std::error_code ec;
    const fs::path shared = bundle.folder.parent_path() / "share" / "wendlow";
    if (fs::is_directory(shared, ec)) bundle.resources = shared;

    bundle.info = builtInInfo();
    std::optional<nlohmann::json> overlay;
    if (bundle.resources) overlay = readObject(*bundle.resources / "Info.json");
    if (!overlay) overlay = readObject(bundle.folder / "Info.json");
    if (overlay)
        for (const auto& [key, value] : overlay->items()) bundle.info[key] = value;
    return bundle;
}

const MainBundle& MainBundle::main() {
    static const MainBundle bundle = [] {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) exe = fs::current_path(ec) / "wendlow";
        return forExecutable(exe);
    }();
    return bundle;
}

}  // namespace wendlow
