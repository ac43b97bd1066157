#pragma once

#include "app/App/AppState.hpp"
#include "app/UI/BrandWave.hpp"
#include "app/UI/StatusMenu.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Signal.hpp"

#include <QImage>
#include <QObject>
#include <QPalette>

#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace wendlow {

class HistoryStore;

// The tray item: the brand glyph, animated between its looks as the phase and the pause
// state change, and a menu rebuilt each time it opens. Where the desktop has no tray the
// controller keeps running (menu model, look, label) without an icon. Main thread only.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<platform::Clock> clock;
        platform::MainQueue* queue = nullptr;
        bool useTray = true;  // false: never create a QSystemTrayIcon (tests)
    };

    StatusItemController(AppState& state, HistoryStore* history);
    StatusItemController(AppState& state, HistoryStore* history, Environment env);
    ~StatusItemController() override;

    // What the items do; defaults post "wendlow.showTab", copy to the clipboard, quit Qt.
    StatusActions actions;
    std::function<bool()> updaterConfigured = [] { return false; };

    // The menu entries as they would be built now.
    std::vector<MenuEntry> menuModel() const;
    // Empties the native menu and fills it from menuModel() (done before every opening).
    void menuNeedsUpdate();
    QMenu* menu() const { return menu_.get(); }

    void refreshIcon(const MenuBarIcon::Look& target);
    const MenuBarIcon::Look& shown() const { return shown_; }
    const std::string& accessibilityLabel() const { return label_; }
    // Whether the item is meant to be on screen ("showMenuBarIcon").
    bool itemVisible() const { return visible_; }
    bool hasTray() const { return tray_ != nullptr; }
    // The tray icon's image for `look` under the theme's `palette`.
    static QImage trayGlyph(const MenuBarIcon::Look& look, const QPalette& palette);
    QSystemTrayIcon* tray() const { return tray_; }
    // Opens the menu for `seconds`, then closes it.
    void debugFlashMenu(double seconds);

    // The look and label for the current state.
    static MenuBarIcon::Look lookFor(const AppState& state);
    static std::string labelFor(const AppState& state);
    static MenuBarIcon::Look between(const MenuBarIcon::Look& from, const MenuBarIcon::Look& to, double progress);

private:
    void chooseLook();
    void applyVisibility();
    void draw();

    AppState& state_;
    HistoryStore* history_;
    Environment env_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    MenuBarIcon::Look shown_ = MenuBarIcon::Look::resting();
    std::string label_;
    bool visible_ = true;
    std::shared_ptr<bool> animation_;
    std::shared_ptr<std::function<void(int)>> frameKeeper_;
    // Pending frames and delays, cancelled with the controller.
    std::shared_ptr<std::vector<platform::Timer>> timers_ = std::make_shared<std::vector<platform::Timer>>();
    std::vector<platform::Subscription> subs_;
    std::shared_ptr<StatusItemController*> self_;
};

}  // namespace wendlow
