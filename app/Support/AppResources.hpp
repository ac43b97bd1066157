#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendlow {

struct MainBundle;

// A folder of read-only resources ("Packs/developer-tools.txt", ...).
class ResourceBundle {
public:
    explicit ResourceBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // The file `name`.`ext` in `subfolder` when it exists. A name or subfolder that would
    // leave the bundle (a "/" in the name, "..", an absolute path) finds nothing.
    std::optional<std::filesystem::path> url(std::string_view name, std::string_view ext,
                                             std::string_view subfolder = {}) const;

private:
    std::filesystem::path folder_;
};

// The application's own resource bundle, "Wendlow_Wendlow.bundle". Searched, in order:
// the main bundle's resources folder (<prefix>/share/wendlow), the executable's folder,
// then the source tree's app/Resources: under $WENDLOW_SOURCE_DIR when set, and at the
// path recorded when this build was configured. Found once per process; nullopt when none
// exists (the built-in word packs are then unavailable).
struct AppResources {
    AppResources() = delete;

    static constexpr const char* bundleName = "Wendlow_Wendlow.bundle";

    static const std::optional<ResourceBundle>& bundle();

    // The candidates for `main`, in search order.
    static std::vector<std::filesystem::path> candidates(const MainBundle& main);
    // The first candidate that is a folder.
    static std::optional<ResourceBundle> locate(const std::vector<std::filesystem::path>& candidates);
};

}  // namespace wendlow
