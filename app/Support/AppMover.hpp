#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace wendlow {

// Offers, once per launch, to move a self-contained copy of the application (an AppImage,
// the only form of it that lives as one movable file) from wherever it was started into
// the user's Applications folder (~/Applications), then reopens it from there. A build
// tree or a package-installed program is never offered anything.
struct AppMover {
    AppMover() = delete;

    struct Answer {
        bool move = false;          // "Move to Applications" rather than "Not Now"
        bool dontAskAgain = false;  // the suppression check box
    };
    // The desktop side of the offer (modal dialogs, the application object).
    struct UI {
        std::function<Answer(const std::string& message, const std::string& informative)> ask;
        std::function<void(const std::string& message, const std::string& informative)> fail;
        std::function<void()> activate;
        std::function<void()> terminate;
    };

    // The running self-contained copy ($APPIMAGE), if the application runs as one.
    static std::optional<std::filesystem::path> bundleLocation();
    // ~/Applications.
    static std::filesystem::path applicationsFolder();

    // Runs the whole offer; `bundle` is the running copy, none when not self-contained.
    static void offerIfNeeded(const UI& ui, const std::optional<std::filesystem::path>& bundle);
    static void offerIfNeeded(const UI& ui) { offerIfNeeded(ui, bundleLocation()); }

    // Whether the location (symbolic links resolved) lies inside /Applications/ or the
    // home folder's Applications/.
    static bool isInApplications(const std::filesystem::path& location);
    // Copies `bundle` into `folder` under its own name, moving an older copy there to the
    // Trash first; throws std::filesystem::filesystem_error when either step fails.
    static std::filesystem::path install(const std::filesystem::path& bundle, const std::filesystem::path& folder);
    // Moves a file or folder into the user's trash ($XDG_DATA_HOME/Trash); throws on failure.
    static void moveToTrash(const std::filesystem::path& item);
    // Starts `/bin/sh -c 'sleep 1; exec "$0"' path`, detached; false when it cannot start.
    static bool reopenLater(const std::filesystem::path& executable);
};

}  // namespace wendlow
