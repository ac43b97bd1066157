#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenuBar;

namespace wendlow {

// The menu bar of the main window: the application menu, Edit, Help and Window.
struct MainMenu {
    MainMenu() = delete;

    enum class Action {
        checkForUpdates, showSettings, hide, quit,
        undo, redo, cut, copy, paste, deleteSelection, selectAll,
        openHelp, openSource,
        close, minimize,
    };
    struct Item {
        std::string title;  // empty for a separator
        std::string key;    // key equivalent with the command modifier ("Z" also needs Shift)
        Action action = Action::close;
        bool separator() const { return title.empty(); }
    };
    struct Menu {
        std::string title;  // the application menu has none
        std::vector<Item> items;
    };

    // The four menus in order; the two Help items only when their address is set.
    static std::vector<Menu> model(const std::string& name, const std::optional<std::string>& website,
                                   const std::optional<std::string>& sourceURL);

    // The help page: the website with the path component "support" appended.
    static std::string helpAddress(const std::string& website);

    // The key sequence text Qt reads: "Ctrl+," or "Ctrl+Shift+Z"; empty without a key.
    static std::string shortcutText(const std::string& key);

    // Installs the menu into `bar` unless one of its menus is titled exactly "Edit".
    // Returns whether it built a new menu.
    static bool install(QMenuBar& bar, std::function<void(Action)> perform);
    static bool hasEditMenu(const QMenuBar& bar);

    // The standard actions Qt widgets answer themselves (editing, close, minimize, hide,
    // quit); returns false for the application's own actions.
    static bool performStandard(Action action);
};

}  // namespace wendlow
