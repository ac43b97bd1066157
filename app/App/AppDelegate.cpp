#include "app/App/AppDelegate.hpp"

#include "app/App/URLCommand.hpp"
#include "app/Capture/Shortcut.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Brand.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Notifications.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"

#include <array>
#include <string_view>

namespace wendlow {

bool AppParts::debugging() { return Log::debugTimings(); }


namespace {

AppDelegate* sharedDelegate = nullptr;

bool hasOnboarded() { return platform::Defaults::standard().boolean(Prefs::Key::hasOnboarded); }

// The trigger can be held on this keyboard: a recorded custom shortcut when that is chosen,
// else the Globe/Fn key where the keyboard map has one.
bool triggerCanBeHeld() {
    if (Prefs::trigger() == Prefs::Trigger::custom && Shortcut::stored()) return true;
    return Shortcut::onKeyboard(Shortcut::globe().keyCode);
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

template <class F>
std::function<void()> AppDelegate::weakly(F f) {
    std::weak_ptr<bool> alive = life_;
    return [alive, f = std::move(f)]() mutable {
        if (alive.lock()) f();
    };
}

AppDelegate::AppDelegate(AppParts& parts, Folders folders, platform::NotificationCenter& center)
    : parts_(parts), folders_(std::move(folders)), center_(center) {
    state_ = std::make_unique<AppState>();
    history_ = std::make_unique<HistoryStore>(folders_.support, *folders_.recordings);
    dictionary_ = std::make_unique<DictionaryStore>(folders_.support / "dictionary.json");
    dictionary_->setTerms(DictionaryStore::loadTerms(dictionary_->file()));
}

AppDelegate::~AppDelegate() {
    if (sharedDelegate == this) sharedDelegate = nullptr;
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

void AppDelegate::applicationWillFinishLaunching() { Prefs::registerDefaults(); }

void AppDelegate::applicationDidFinishLaunching() {
    auto& defaults = platform::Defaults::standard();
    // 1-2: the update checker, then the move offer one turn of the main queue later.
    parts_.createUpdater();
    platform::MainQueue::shared().post(weakly([this] { parts_.offerMove(); }));
    // 3-4
    Log::d([&] {
        return std::string("didFinishLaunching ax=") + flag(parts_.accessibilityTrusted()) +
               " mic=" + parts_.micStatus() + " onboarded=" + flag(hasOnboarded());
    });
    sharedDelegate = this;
    // 5-6
    parts_.installMainMenu();
    statusItem_ = parts_.makeStatusItem(*state_, *history_);
    // 7-9: recording housekeeping, again once a day.
    parts_.cleanDragLinks();
    parts_.prune(static_cast<long>(defaults.integer(Prefs::Key::recordingDays)));
    parts_.scheduleRepeating(86400.0, weakly([this] {
        platform::MainQueue::shared().post(weakly([this] {
            parts_.prune(static_cast<long>(platform::Defaults::standard().integer(Prefs::Key::recordingDays)));
        }));
    }));
    // 10: the debug command channel, only when debugging was on at this moment.
    if (parts_.debugging()) {
        std::weak_ptr<bool> alive = life_;
        parts_.observeDebugCommands([this, alive](const std::string& command) {
            platform::MainQueue::shared().post([this, alive, command] {
                if (alive.lock()) handleDebugCommand(command);
            });
        });
    }
    // 11-12: the controller and the indicator.
    controller_ = parts_.makeController(*state_, *history_, *dictionary_);
    hud_ = parts_.makeHUD(*state_);
    if (hud_) {
        hud_->setOnCopy(weakly([this] {
            if (controller_) controller_->copyOffered();
        }));
        hud_->setOnDismiss(weakly([this] {
            if (controller_) controller_->putAway();
        }));
    }
    // 13: the in-process observers, in this order.
    auto observe = [this](const char* name, std::function<void(const platform::Notification&)> f) {
        std::weak_ptr<bool> alive = life_;
        observers_.push_back(center_.addObserver(name, [alive, f](const platform::Notification& n) {
            if (alive.lock()) f(n);
        }));
    };
    observe(wendlowTriggerChanged, [this](const platform::Notification&) {
        if (controller_) controller_->restartHotkey();
    });
    observe(wendlowOnboardingDone, [this](const platform::Notification&) { finishOnboarding(); });
    observe(wendlowShowOnboarding, [this](const platform::Notification&) { showOnboarding(); });
    observe(wendlowPauseHotkey, [this](const platform::Notification& n) {
        const bool* value = std::any_cast<bool>(&n.object);
        if (controller_) controller_->setHotkeyPaused(value ? *value : false);
    });
    observe(wendlowArmHotkey, [this](const platform::Notification&) {
        if (controller_) controller_->start();
    });
    observe(wendlowRetryWarm, [this](const platform::Notification&) {
        state_->warmError.set(std::nullopt);
        if (controller_) controller_->warm();
    });
    // 14: start at once, or onboarding with the model warming behind it.
    // Someone who finished onboarding has given the permission once: an accessibility bus that
    // has not answered yet at this start (it may come up after the application at login) is
    // waited for before the first-run window is shown again.
    // A trigger the keyboard cannot hold (a Globe key it lacks) sends the user back to the
    // first-run window, whose Shortcut step asks for one.
    if (hasOnboarded() && parts_.micStatus() == "granted" && triggerCanBeHeld() &&
        (parts_.accessibilityTrusted() || parts_.accessibilityTrustedAfterWaiting())) {
        controller_->start();
    } else {
        showOnboarding();
        state_->warmError.set(std::nullopt);
        controller_->warm();
    }
    // 15-16
    Log::app.info("%s launched", Brand::name().c_str());
    Log::d([&] { return "launch complete; screens=" + std::to_string(parts_.screenCount()); });
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (hasOnboarded()) showMain();
    else showOnboarding();
    return false;
}

void AppDelegate::showMain(std::optional<MainTab> tab) {
    if (tab) mainTab_ = *tab;
    if (!main_) {
        main_ = parts_.makeMainWindow(*this);
        main_->setOnWillClose(weakly([this] { mainWindowWillClose(); }));
    }
    // The window takes the requested page when it appears (new, or shown again after it was
    // closed); a window already on screen keeps its page.
    if (!main_->isVisible()) {
        main_->setTitle(title(mainTab_));
        main_->showTab(mainTab_);
    }
    setRegular(true);
    parts_.installMainMenu();
    parts_.activate();
    main_->show();
}

void AppDelegate::setRegular(bool regular) {
    regular_ = regular;
    parts_.setRegular(regular);
}

void AppDelegate::mainWindowDidBecomeKey() { parts_.installMainMenu(); }

void AppDelegate::mainWindowWillClose() {
    setRegular(false);
    parts_.hide();
}

void AppDelegate::showOnboarding() {
    Log::d("showOnboarding");
    if (onboarding_) {
        onboarding_->show();
        parts_.activate();
        return;
    }
    onboarding_ = parts_.makeOnboardingWindow(*this);
    WindowPort* window = onboarding_.get();
    onboarding_->setOnWillClose(weakly([this, window] {
        platform::MainQueue::shared().post(weakly([this, window] {
            if (onboarding_.get() != window) return;
            retired_.push_back(std::move(onboarding_));
            if (controller_) controller_->start();
        }));
    }));
    parts_.activate();
    onboarding_->show();
    // The policy as its raw number: 0 regular, 1 accessory.
    Log::d([&] {
        return std::string("onboarding window visible=") + flag(window->isVisible()) + " frame=" + window->frameText() +
               " policy=" + (regular_ ? "0" : "1");
    });
}

void AppDelegate::finishOnboarding() {
    auto& defaults = platform::Defaults::standard();
    const bool before = defaults.boolean(Prefs::Key::hasOnboarded);
    defaults.set(Prefs::Key::hasOnboarded, true);
    if (onboarding_) {
        retired_.push_back(std::move(onboarding_));
        retired_.back()->close();
    }
    if (controller_) controller_->start();
    if (!before) showMain(MainTab::history);
}

void AppDelegate::open(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        const auto parts = URLParts::parse(url);
        if (parts.scheme != "wendlow") continue;
        const std::string host = parts.host.value_or("");
        if (host == "start" || host == "stop" || host == "toggle" || host == "cancel") {
            if (!controller_) continue;
            if (host == "start") {
                controller_->startHandsFree();
            } else if (host == "stop") {
                controller_->stopHandsFree();
            } else if (host == "toggle") {
                if (state_->phase.get().is<AppState::Phase::Listening>()) controller_->stopHandsFree();
                else controller_->startHandsFree();
            } else {
                controller_->cancel();
            }
        } else if (host == "settings") {
            showMain(MainTab::settings);
        } else {
            Log::app.error("unknown URL %s", Log::printable(url).c_str());
        }
    }
}

void AppDelegate::handleDebugCommand(const std::string& command) {
    if (const auto tab = mainTabFromRawValue(command)) {
        showMain(*tab);
        center_.post(wendlowShowTab, *tab);
    } else if (command == "onboarding") {
        showOnboarding();
    } else if (command == "cheatsheet") {
        parts_.showCheatsheet();
    } else if (command == "menu") {
        parts_.flashMenu(2.0);
    } else if (command.rfind("appearance:", 0) == 0) {
        const std::string_view rest = std::string_view(command).substr(11);
        parts_.setAppearance(rest.ends_with("light") ? "light" : rest.ends_with("dark") ? "dark" : std::string());
    } else if (command == "dump") {
        parts_.dumpWindows();
    } else if (command.rfind("dictate:", 0) == 0) {
        if (controller_) controller_->simulate(command.substr(8));
    } else if (command.rfind("hud:", 0) == 0) {
        if (controller_) controller_->preview(command.substr(4));
    }
}

std::string AppDelegate::pageForRelaunch() const {
    if (main_ && main_->isVisible()) return rawValue(mainTab_);
    return "settings";
}

}  // namespace wendlow
