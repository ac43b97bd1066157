#pragma once

#include "app/App/AppParts.hpp"
#include "app/App/AppState.hpp"
#include "platform/NotificationCenter.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wendlow {

class HistoryStore;
class DictionaryStore;
class RecordingStore;

// The application's delegate: owns the state, the stores, the controller, the indicator,
// the tray item and the two windows; runs the launch sequence and answers the URL scheme
// and the in-process notifications. Main thread only.
class AppDelegate {
public:
    struct Folders {
        std::filesystem::path support;  // history.sqlite, dictionary.json
        RecordingStore* recordings = nullptr;
    };

    // Builds the state and the stores (the dictionary with the terms of "dictionary.json").
    AppDelegate(AppParts& parts, Folders folders,
                platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The delegate once launching has finished; null before and after its life.
    static AppDelegate* shared();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Reopen (a second start without a URL): the main window, or onboarding. Always false.
    bool applicationShouldHandleReopen();

    // Windows.
    void showMain(std::optional<MainTab> tab = std::nullopt);
    void showOnboarding();
    void finishOnboarding();
    // The main window became key.
    void mainWindowDidBecomeKey();
    void mainWindowWillClose();

    // Menu actions.
    void showSettingsFromMenu() { showMain(MainTab::settings); }

    // URL scheme "wendlow": each URL in order.
    void open(const std::vector<std::string>& urls);
    // A debug command text (observed only when the debug channel was on at launch).
    void handleDebugCommand(const std::string& command);

    // The page to show again after an update relaunch: the current tab while the main
    // window is on screen, else "settings".
    std::string pageForRelaunch() const;

    AppState& state() { return *state_; }
    HistoryStore& history() { return *history_; }
    DictionaryStore& dictionary() { return *dictionary_; }
    ControllerPort* controller() { return controller_.get(); }
    HUDPort* hud() { return hud_.get(); }
    StatusItemPort* statusItem() { return statusItem_.get(); }
    WindowPort* mainWindow() { return main_.get(); }
    WindowPort* onboardingWindow() { return onboarding_.get(); }
    MainTab mainTab() const { return mainTab_; }
    std::size_t observerCount() const { return observers_.size(); }

private:
    template <class F>
    std::function<void()> weakly(F f);
    void setRegular(bool regular);

    AppParts& parts_;
    Folders folders_;
    platform::NotificationCenter& center_;
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);

    std::unique_ptr<AppState> state_;
    std::unique_ptr<HistoryStore> history_;
    std::unique_ptr<DictionaryStore> dictionary_;
    std::unique_ptr<ControllerPort> controller_;
    std::unique_ptr<HUDPort> hud_;
    std::unique_ptr<StatusItemPort> statusItem_;
    std::unique_ptr<WindowPort> onboarding_;
    std::unique_ptr<WindowPort> main_;
    // A closed first-run window is kept until the next turn of the main queue, because
    // it is closed from inside its own close handler.
    std::vector<std::unique_ptr<WindowPort>> retired_;
    MainTab mainTab_ = MainTab::history;
    // A regular application while the main window is on screen, else a tray-only agent.
    bool regular_ = false;
    std::vector<platform::Subscription> observers_;
};

}  // namespace wendlow
