#pragma once

#include "app/App/AppState.hpp"
#include "app/Store/Dictation.hpp"

#include <functional>
#include <string>
#include <vector>

namespace wendlow {

// One entry of the menu-bar menu, before it becomes a native menu item.
struct MenuEntry {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    std::string title;
    bool enabled = true;
    std::string key;  // Command + this key; empty for none
    std::function<void()> run;
    std::vector<MenuEntry> submenu;
};

// What the menu's items do; each is called on the main thread.
struct StatusActions {
    std::function<void(const std::string& link)> openLink;
    std::function<void(const std::string& tab)> showMain;  // "history", "dictionary", "settings"
    std::function<void()> togglePause;
    std::function<void(const std::string& text)> copy;
    std::function<void()> checkForUpdates;
    std::function<void()> showCheatsheet;
    std::function<void()> copyDiagnostics;
    std::function<void()> quit;
};

// The state the menu shows.
struct StatusMenuInputs {
    bool accessibilityMissing = false;
    WarmProgress warm;
    std::optional<std::string> warmError;
    bool paused = false;
    std::string triggerLabel = "🌐";
    std::vector<Dictation> recent;  // newest first
    Date now = std::chrono::system_clock::now();
    bool updaterConfigured = false;
    std::string brandName = "Wendlow";
};

struct StatusMenu {
    StatusMenu() = delete;
    static constexpr const char* accessibilityLink =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

    static std::vector<MenuEntry> build(const StatusMenuInputs& in, const StatusActions& actions);
    static std::string statusLine(const StatusMenuInputs& in);
    // A recent dictation's title: text on one line, cut at 56 characters, and its age.
    static std::string recentTitle(const Dictation& d, Date now);
    // "now" under a minute, else the abbreviated relative age ("5 min. ago").
    static std::string age(Date then, Date now);
};

}  // namespace wendlow
