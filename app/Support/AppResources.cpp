#include "app/Support/AppResources.hpp"

#include "app/Support/MainBundle.hpp"

#include <cstdlib>

namespace wendlow {

namespace fs = std::filesystem;

namespace {

// A single relative path component, or a relative path of such components.
bool staysInside(std::string_view part, bool allowSlash) {
    if (part.find('\0') != std::string_view::npos) return false;
    if (!allowSlash && part.find('/') != std::string_view::npos) return false;
    const fs::path p{std::string(part)};
    if (p.is_absolute()) return false;
    for (const auto& c : p)
        if (c == "..") return false;
    return true;
}

}  // namespace

std::optional<fs::path> ResourceBundle::url(std::string_view name, std::string_view ext,
                                            std::string_view subfolder) const {
    if (name.empty() || name == "." || name == ".." || !staysInside(name, false) || !staysInside(ext, false) ||
        !staysInside(subfolder, true))
        return std::nullopt;
    std::string file(name);
    if (!ext.empty()) file += "." + std::string(ext);
    fs::path p = folder_;
    if (!subfolder.empty()) p /= std::string(subfolder);
    p /= file;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

std::vector<fs::path> AppResources::candidates(const MainBundle& main) {
    std::vector<fs::path> out;
    if (main.resources) out.push_back(*main.resources / bundleName);
    out.push_back(main.folder / bundleName);
    if (const char* src = std::getenv("WENDLOW_SOURCE_DIR"); src && *src)
        out.push_back(fs::path(src) / "app" / "Resources");
#ifdef WENDLOW_BUILD_RESOURCES
    out.push_back(fs::path(WENDLOW_BUILD_RESOURCES));
#endif
    return out;
}

std::optional<ResourceBundle> AppResources::locate(const std::vector<fs::path>& candidates) {
    for (const auto& c : candidates) {
        std::error_code ec;
        if (fs::is_directory(c, ec)) return ResourceBundle(c);
    }
    return std::nullopt;
}

const std::optional<ResourceBundle>& AppResources::bundle() {
    static const std::optional<ResourceBundle> found = locate(candidates(MainBundle::main()));
    return found;
}

}  // namespace wendlow
