#pragma once

#include "app/UI/MainTab.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wendlow {

class AppState;
class HistoryStore;
class DictionaryStore;
class AppDelegate;

// What the application delegate needs of the dictation controller.
class ControllerPort {
public:
    virtual ~ControllerPort() = default;
    virtual void start() = 0;
    virtual void warm() = 0;
    virtual void startHandsFree() = 0;
    virtual void stopHandsFree() = 0;
    virtual void cancel() = 0;
    // The trigger-key monitor installs itself again for the current trigger.
    virtual void restartHotkey() = 0;
    // Sets the monitor's paused flag (and clears its pressed flag when pausing).
    virtual void setHotkeyPaused(bool paused) = 0;
    virtual void copyOffered() = 0;
    virtual void putAway() = 0;
    virtual void simulate(const std::string& wavPath) = 0;
    virtual void preview(const std::string& command) = 0;
};

// What the delegate needs of the floating indicator.
class HUDPort {
public:
    virtual ~HUDPort() = default;
    virtual void setOnCopy(std::function<void()> f) = 0;
    virtual void setOnDismiss(std::function<void()> f) = 0;
};

// The menu-bar (tray) item; the delegate only keeps it alive.
class StatusItemPort {
public:
    virtual ~StatusItemPort() = default;
};

// A top-level window the delegate owns.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    virtual void show() = 0;           // made key and ordered to the front
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    // Called when the user (or close()) closes the window.
    virtual void setOnWillClose(std::function<void()> f) = 0;
    // Main window only: switches the page shown.
    virtual void showTab(MainTab) {}
    // The frame for debug lines, "{{x, y}, {width, height}}".
    virtual std::string frameText() const { return "{{0, 0}, {0, 0}}"; }
};

// The desktop around the delegate: permissions, the application object, the stores'
// housekeeping and the windows. The Qt application provides the real one; tests fake it.
class AppParts {
public:
    virtual ~AppParts() = default;

    virtual std::unique_ptr<ControllerPort> makeController(AppState&, HistoryStore&, DictionaryStore&) = 0;
    virtual std::unique_ptr<HUDPort> makeHUD(AppState&) = 0;
    virtual std::unique_ptr<StatusItemPort> makeStatusItem(AppState&, HistoryStore&) = 0;
    virtual std::unique_ptr<WindowPort> makeMainWindow(AppDelegate&) = 0;
    virtual std::unique_ptr<WindowPort> makeOnboardingWindow(AppDelegate&) = 0;

    virtual bool accessibilityTrusted() = 0;
    // The same, waiting a moment for an accessibility bus that has not answered yet.
    virtual bool accessibilityTrustedAfterWaiting() { return accessibilityTrusted(); }
    // "granted", "denied" or "undetermined".
    virtual std::string micStatus() = 0;

    virtual void createUpdater() = 0;
    virtual void offerMove() = 0;
    virtual void installMainMenu() = 0;
    virtual void cleanDragLinks() = 0;
    virtual void prune(long olderThanDays) = 0;
    // Calls `fire` every `seconds`, first after one interval, for the life of the process.
    virtual void scheduleRepeating(double seconds, std::function<void()> fire) = 0;
    // Registers the debug command channel; `handler` receives each command text.
    virtual void observeDebugCommands(std::function<void(const std::string&)> handler) = 0;
    // Whether debugging is on for this process (read once per process, at first use).
    virtual bool debugging();
    // true: a regular application with a taskbar entry; false: a tray-only agent.
    virtual void setRegular(bool regular) = 0;
    virtual void activate() = 0;
    virtual void hide() = 0;
    virtual int screenCount() = 0;
    virtual void setAppearance(const std::string&) {}
    virtual void showCheatsheet() {}
    virtual void flashMenu(double) {}
    virtual void dumpWindows() {}
};

}  // namespace wendlow
