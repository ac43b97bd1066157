#include "app/App/AppDelegate.hpp"
#include "app/Store/DictionaryStore.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Notifications.hpp"
#include "app/Support/Prefs.hpp"
#include "app/Support/Updater.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/MainQueue.hpp"
#include "platform/SystemLog.hpp"

#include "app/Capture/Shortcut.hpp"
#include "platform/Keys/KeyboardLayout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

using namespace wendlow;

namespace {

using Steps = std::vector<std::string>;

struct FakeController final : ControllerPort {
    Steps& steps;
    AppState& state;
    FakeController(Steps& s, AppState& st) : steps(s), state(st) {}
    void start() override { steps.push_back("controller.start"); }
    void warm() override { steps.push_back("controller.warm"); }
    void startHandsFree() override {
        steps.push_back("startHandsFree");
        state.phase.set(AppState::Phase::listening(true));
    }
    void stopHandsFree() override {
        steps.push_back("stopHandsFree");
        if (state.phase.get().is<AppState::Phase::Listening>()) {
            steps.push_back("finish");
            state.phase.set(AppState::Phase::processing());
        }
    }
    void cancel() override { steps.push_back("cancel"); }
    void restartHotkey() override { steps.push_back("hotkey.start"); }
    void setHotkeyPaused(bool p) override { steps.push_back(p ? "paused=true" : "paused=false"); }
    void copyOffered() override { steps.push_back("copyOffered"); }
    void putAway() override { steps.push_back("putAway"); }
    void simulate(const std::string& path) override { steps.push_back("simulate " + path); }
    void preview(const std::string& c) override { steps.push_back("preview " + c); }
};

struct FakeHUD final : HUDPort {
    std::function<void()> onCopy, onDismiss;
    void setOnCopy(std::function<void()> f) override { onCopy = std::move(f); }
    void setOnDismiss(std::function<void()> f) override { onDismiss = std::move(f); }
};

struct FakeWindow final : WindowPort {
    Steps& steps;
    std::string name;
    bool visible = false;
    std::string title_;
    std::optional<MainTab> tab;
    std::function<void()> onClose;
    FakeWindow(Steps& s, std::string n) : steps(s), name(std::move(n)) {}
    void show() override {
        visible = true;
        steps.push_back(name + ".show");
    }
    void close() override {
        visible = false;
        if (onClose) onClose();
    }
    bool isVisible() const override { return visible; }
    void setTitle(const std::string& t) override { title_ = t; }
    std::string title() const override { return title_; }
    void setOnWillClose(std::function<void()> f) override { onClose = std::move(f); }
    void showTab(MainTab t) override { tab = t; }
};

struct FakeParts final : AppParts {
    Steps steps;
    bool trusted = true;
    std::string mic = "granted";
    FakeController* controller = nullptr;
    FakeHUD* hud = nullptr;
    FakeWindow* main = nullptr;
    FakeWindow* onboarding = nullptr;
    std::function<void()> daily;
    std::function<void(const std::string&)> debug;

    std::unique_ptr<ControllerPort> makeController(AppState& s, HistoryStore&, DictionaryStore&) override {
        steps.push_back("makeController");
        auto c = std::make_unique<FakeController>(steps, s);
        controller = c.get();
        return c;
    }
    std::unique_ptr<HUDPort> makeHUD(AppState&) override {
        steps.push_back("makeHUD");
        auto h = std::make_unique<FakeHUD>();
        hud = h.get();
        return h;
    }
    std::unique_ptr<StatusItemPort> makeStatusItem(AppState&, HistoryStore&) override {
        steps.push_back("makeStatusItem");
        return std::make_unique<StatusItemPort>();
    }
    std::unique_ptr<WindowPort> makeMainWindow(AppDelegate&) override {
        steps.push_back("makeMainWindow");
        auto w = std::make_unique<FakeWindow>(steps, "main");
        main = w.get();
        return w;
    }
    std::unique_ptr<WindowPort> makeOnboardingWindow(AppDelegate&) override {
        steps.push_back("makeOnboardingWindow");
        auto w = std::make_unique<FakeWindow>(steps, "onboarding");
        onboarding = w.get();
        return w;
    }
    bool accessibilityTrusted() override { return trusted; }
    bool accessibilityTrustedAfterWaiting() override {
        steps.push_back("waitForAccessibility");
        return trusted || trustedOnceTheBusAnswers;
    }
    bool trustedOnceTheBusAnswers = false;
    std::string micStatus() override { return mic; }
    void createUpdater() override { steps.push_back("createUpdater"); }
    void offerMove() override { steps.push_back("offerMove"); }
    void installMainMenu() override { steps.push_back("installMainMenu"); }
    void cleanDragLinks() override { steps.push_back("cleanDragLinks"); }
    void prune(long days) override { steps.push_back("prune " + std::to_string(days)); }
    void scheduleRepeating(double seconds, std::function<void()> f) override {
        steps.push_back("schedule " + std::to_string(static_cast<long>(seconds)));
        daily = std::move(f);
    }
    bool debugging() override { return debugOn; }
    bool debugOn = false;
    void observeDebugCommands(std::function<void(const std::string&)> h) override {
        steps.push_back("observeDebug");
        debug = std::move(h);
    }
    void setRegular(bool r) override { steps.push_back(r ? "regular" : "accessory"); }
    void activate() override { steps.push_back("activate"); }
    void hide() override { steps.push_back("hide"); }
    int screenCount() override { return 1; }
    void setAppearance(const std::string& a) override { steps.push_back("appearance " + a); }
    void showCheatsheet() override { steps.push_back("cheatsheet"); }
    void flashMenu(double seconds) override {
        std::ostringstream text;
        text << "flashMenu " << seconds;  // "2" for two seconds, "2.5" for two and a half
        steps.push_back(text.str());
    }
    void dumpWindows() override { steps.push_back("dump"); }
};

class AppDelegateTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    std::shared_ptr<platform::ManualMainQueue> queue = std::make_shared<platform::ManualMainQueue>();
    platform::NotificationCenter center{queue.get()};
    FakeParts parts;
    std::unique_ptr<RecordingStore> recordings;

    void SetUp() override {
        platform::MainQueue::install(queue);
        recordings = std::make_unique<RecordingStore>(env.root() / "support" / "Recordings", env.root() / "drag");
        std::filesystem::create_directories(env.root() / "support");
    }
    void TearDown() override { platform::MainQueue::install(nullptr); }

    std::unique_ptr<AppDelegate> make() {
        return std::make_unique<AppDelegate>(parts, AppDelegate::Folders{env.root() / "support", recordings.get()},
                                             center);
    }
    std::unique_ptr<AppDelegate> launched(bool onboarded) {
        auto d = make();
        d->applicationWillFinishLaunching();
        platform::Defaults::standard().set(Prefs::Key::hasOnboarded, onboarded);
        d->applicationDidFinishLaunching();
        queue->drain();
        return d;
    }
    void writeDictionary(const std::string& text) {
        std::ofstream(env.root() / "support" / "dictionary.json") << text;
    }
};

TEST_F(AppDelegateTest, LaunchStepsRunInOrderAndStartWhenReady) {
    auto d = launched(true);
    const Steps expected{"createUpdater", "installMainMenu", "makeStatusItem", "cleanDragLinks", "prune 7",
                         "schedule 86400", "makeController", "makeHUD", "controller.start", "offerMove"};
    EXPECT_EQ(parts.steps, expected);
    EXPECT_EQ(AppDelegate::shared(), d.get());
    EXPECT_EQ(d->observerCount(), 6u);
    for (const char* name : {wendlowTriggerChanged, wendlowOnboardingDone, wendlowShowOnboarding,
                             wendlowPauseHotkey, wendlowArmHotkey, wendlowRetryWarm})
        EXPECT_EQ(center.observerCount(name), 1u) << name;
    d.reset();
    EXPECT_EQ(AppDelegate::shared(), nullptr);
}

TEST_F(AppDelegateTest, DebugChannelObservedOnlyWhenOnAtLaunch) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        parts.steps.clear();
        parts.debug = nullptr;
        parts.debugOn = on;
        auto d = launched(true);
        const auto at = std::find(parts.steps.begin(), parts.steps.end(), "observeDebug");
        ASSERT_EQ(at != parts.steps.end(), on);
        if (!on) continue;
        EXPECT_EQ(*(at - 1), "schedule 86400");
        EXPECT_EQ(*(at + 1), "makeController");
        // Commands through the channel reach the delegate on the main queue.
        ASSERT_TRUE(parts.debug);
        parts.debug("cheatsheet");
        EXPECT_EQ(parts.steps.back(), "offerMove") << "not before the main queue runs it";
        queue->drain();
        EXPECT_EQ(parts.steps.back(), "cheatsheet");
    }
}

TEST_F(AppDelegateTest, WithoutOnboardingOrPermissionShowsOnboardingAndWarmsWithoutStarting) {
    struct Case {
        bool onboarded;
        bool trusted;
        std::string mic;
    };
    for (const auto& c : {Case{false, true, "granted"}, Case{true, false, "granted"}, Case{true, true, "undetermined"},
                          Case{true, true, "denied"}}) {
        parts = FakeParts{};
        parts.trusted = c.trusted;
        parts.mic = c.mic;
        auto d = launched(c.onboarded);
        const auto& s = parts.steps;
        EXPECT_EQ(std::count(s.begin(), s.end(), "controller.start"), 0) << c.mic;
        auto shown = std::find(s.begin(), s.end(), "onboarding.show");
        ASSERT_NE(shown, s.end());
        EXPECT_NE(std::find(shown, s.end(), "controller.warm"), s.end());
        EXPECT_EQ(std::count(s.begin(), s.end(), "regular"), 0) << "onboarding keeps the agent policy";
    }
}

// At login the accessibility bus may answer only after the application has started: someone who
// finished onboarding is waited for, not sent back to the first-run window.
TEST_F(AppDelegateTest, AnOnboardedRelaunchWaitsForTheAccessibilityBus) {
    parts.trusted = false;
    parts.trustedOnceTheBusAnswers = true;
    auto d = launched(true);
    const auto& s = parts.steps;
    EXPECT_EQ(std::count(s.begin(), s.end(), "waitForAccessibility"), 1);
    EXPECT_EQ(std::count(s.begin(), s.end(), "controller.start"), 1);
    EXPECT_EQ(std::count(s.begin(), s.end(), "onboarding.show"), 0);

    parts = FakeParts{};
    parts.trusted = false;
    auto again = launched(true);
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "onboarding.show"), 1) << "a bus that never answers";

    parts = FakeParts{};
    parts.trusted = false;
    parts.trustedOnceTheBusAnswers = true;
    auto first = launched(false);
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "waitForAccessibility"), 0) << "nobody to wait for";
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "onboarding.show"), 1);
}

// Onboarded, both permissions given, but the trigger is a Globe key this keyboard lacks: the
// first-run window comes back for its Shortcut step instead of a start nobody can trigger.
TEST_F(AppDelegateTest, ALaterStartWithATriggerTheKeyboardLacksShowsOnboarding) {
    struct Case {
        bool globe;
        const char* trigger;
        bool stored;
        bool starts;
    };
    for (const auto& c : {Case{true, "fn", false, true}, Case{false, "fn", false, false},
                          Case{false, "custom", false, false}, Case{false, "custom", true, true},
                          Case{false, "fn", true, false}}) {
        SCOPED_TRACE(std::string(c.globe ? "Globe key, " : "no Globe key, ") + c.trigger + (c.stored ? ", stored" : ""));
        auto layout = std::make_shared<platform::MemoryKeyboardLayout>();
        if (!c.globe) layout->remove(Shortcut::globe().keyCode);
        Shortcut::setKeyboardLayout(layout);
        platform::Defaults::standard().set(Prefs::Key::trigger, std::string(c.trigger));
        Shortcut::setStored(c.stored ? std::optional(Shortcut{61, 0, true}) : std::nullopt);
        parts = FakeParts{};
        auto d = launched(true);
        const auto& s = parts.steps;
        EXPECT_EQ(std::count(s.begin(), s.end(), "controller.start"), c.starts ? 1 : 0);
        EXPECT_EQ(std::count(s.begin(), s.end(), "onboarding.show"), c.starts ? 0 : 1);
    }
    Shortcut::setKeyboardLayout(nullptr);
}

TEST_F(AppDelegateTest, RetryWarmClearsErrorAndWarms) {
    auto d = launched(true);
    d->state().warmError.set(std::string("Download failed"));
    center.post(wendlowRetryWarm);
    queue->drain();
    EXPECT_FALSE(d->state().warmError.get().has_value());
    EXPECT_EQ(parts.steps.back(), "controller.warm");
}

TEST_F(AppDelegateTest, ClosingOnboardingStartsControllerOnce) {
    auto d = launched(false);
    parts.steps.clear();
    parts.onboarding->close();
    queue->drain();
    EXPECT_EQ(parts.steps, Steps{"controller.start"});
    EXPECT_EQ(d->onboardingWindow(), nullptr);
    EXPECT_FALSE(platform::Defaults::standard().boolean(Prefs::Key::hasOnboarded));
}

TEST_F(AppDelegateTest, FinishingOnboardingFirstTimeOpensSummaryRevisitOpensNothing) {
    auto d = launched(false);
    parts.steps.clear();
    center.post(wendlowOnboardingDone);
    queue->drain();
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "controller.start"), 1);
    ASSERT_NE(parts.main, nullptr);
    EXPECT_EQ(parts.main->title(), "Summary");
    EXPECT_TRUE(platform::Defaults::standard().boolean(Prefs::Key::hasOnboarded));

    // Revisit: one window only, then finishing opens no new main window.
    center.post(wendlowShowOnboarding);
    center.post(wendlowShowOnboarding);
    queue->drain();
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "makeOnboardingWindow"), 1);
    parts.steps.clear();
    center.post(wendlowOnboardingDone);
    queue->drain();
    EXPECT_EQ(parts.steps, Steps{"controller.start"});
}

TEST_F(AppDelegateTest, ToggleTwiceStartsAndEndsATake) {
    auto d = launched(true);
    parts.steps.clear();
    d->open({"wendlow://toggle"});
    EXPECT_TRUE(d->state().phase.get().is<AppState::Phase::Listening>());
    d->open({"wendlow://toggle"});
    EXPECT_EQ(parts.steps, (Steps{"startHandsFree", "stopHandsFree", "finish"}));
    EXPECT_TRUE(d->state().phase.get().is<AppState::Phase::Processing>());
}

TEST_F(AppDelegateTest, URLCommandsInOrderUnknownLoggedOtherSchemesIgnored) {
    auto d = launched(true);
    platform::SystemLog::shared().clear();
    parts.steps.clear();
    d->open({"wendlow://stop", "https://toggle", "wendlow://Settings", "wendlow:", "wendlow://cancel",
             "wendlow://start?x=1#y", "WENDLOW://start"});
    EXPECT_EQ(parts.steps, (Steps{"stopHandsFree", "cancel", "startHandsFree"}));
    std::vector<std::string> logged;
    for (const auto& e : platform::SystemLog::shared().entries(Log::subsystem, platform::SystemLog::Level::error))
        logged.push_back(e.message);
    EXPECT_EQ(logged, (std::vector<std::string>{"unknown URL wendlow://Settings", "unknown URL wendlow:"}));
}

TEST_F(AppDelegateTest, SettingsURLWithPathOpensSettingsPageOnlyOnNewWindow) {
    auto d = launched(true);
    d->open({"wendlow://settings/extra?query=1"});
    ASSERT_NE(parts.main, nullptr);
    EXPECT_EQ(parts.main->title(), "Settings");
    EXPECT_EQ(parts.main->tab, MainTab::settings);
    EXPECT_EQ(d->pageForRelaunch(), "settings");
    d->showMain(MainTab::dictionary);
    EXPECT_EQ(parts.main->tab, MainTab::settings) << "an open window keeps its page";
    EXPECT_EQ(d->pageForRelaunch(), "dictionary");
    parts.main->close();
    EXPECT_EQ(d->pageForRelaunch(), "settings");
    EXPECT_EQ(parts.steps.back(), "hide");

    // Shown again after closing, the same window appears on the page requested.
    FakeWindow* first = parts.main;
    d->showMain(MainTab::privacy);
    EXPECT_EQ(parts.main, first);
    EXPECT_EQ(parts.main->tab, MainTab::privacy);
    EXPECT_EQ(parts.main->title(), "Privacy");
    parts.main->close();
    d->applicationShouldHandleReopen();
    EXPECT_EQ(parts.main->tab, MainTab::privacy) << "reopen shows the page last requested";
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "makeMainWindow"), 1);
}

TEST_F(AppDelegateTest, PageRememberedBeforeAnUpdateRelaunch) {
    auto& defaults = platform::Defaults::standard();
    auto stored = [&] { return defaults.string(Prefs::Key::reopenAfterUpdate).value_or(""); };
    Updater::rememberPageForRelaunch();
    EXPECT_EQ(stored(), "settings") << "no delegate yet";

    auto d = launched(true);
    d->showMain(MainTab::dictionary);
    // The notice may come from the updater's own thread: the window is read on the main queue.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        Updater::rememberPageForRelaunch();
        done = true;
    });
    while (!done) queue->drainWaiting(std::chrono::milliseconds(50));
    worker.join();
    EXPECT_EQ(stored(), "dictionary");

    parts.main->close();
    Updater::rememberPageForRelaunch();
    EXPECT_EQ(stored(), "settings") << "a closed main window";
}

TEST_F(AppDelegateTest, URLsBeforeLaunchDoNothing) {
    auto d = make();
    d->open({"wendlow://toggle", "wendlow://start"});
    EXPECT_TRUE(parts.steps.empty());
}

TEST_F(AppDelegateTest, PauseObserverReadsBooleanElseFalse) {
    auto d = launched(true);
    parts.steps.clear();
    center.post(wendlowPauseHotkey, true);
    center.post(wendlowPauseHotkey);
    center.post(wendlowPauseHotkey, std::string("yes"));
    center.post(wendlowTriggerChanged);
    center.post(wendlowArmHotkey);
    queue->drain();
    EXPECT_EQ(parts.steps, (Steps{"paused=true", "paused=false", "paused=false", "hotkey.start", "controller.start"}));
}

TEST_F(AppDelegateTest, IndicatorCallbacksReachController) {
    auto d = launched(true);
    parts.steps.clear();
    parts.hud->onCopy();
    parts.hud->onDismiss();
    EXPECT_EQ(parts.steps, (Steps{"copyOffered", "putAway"}));
    d.reset();
    parts.hud = nullptr;
}

TEST_F(AppDelegateTest, DailyPruneReadsDaysAfresh) {
    auto d = launched(true);
    platform::Defaults::standard().set(Prefs::Key::recordingDays, 0);
    parts.steps.clear();
    parts.daily();
    queue->drain();
    EXPECT_EQ(parts.steps, Steps{"prune 0"});
}

TEST_F(AppDelegateTest, DictionaryLoadedAsStoredOrEmpty) {
    writeDictionary(R"(["Zeta", "alpha", "Zeta"])");
    EXPECT_EQ(make()->dictionary().terms(), (std::vector<std::string>{"Zeta", "alpha", "Zeta"}));
    writeDictionary(R"({"terms": ["a"]})");
    EXPECT_TRUE(make()->dictionary().terms().empty());
}

TEST_F(AppDelegateTest, MissingOrMalformedDictionaryIsEmptyAndLeftAlone) {
    const auto file = env.root() / "support" / "dictionary.json";
    EXPECT_TRUE(launched(true)->dictionary().terms().empty());
    EXPECT_FALSE(std::filesystem::exists(file)) << "no file is written at start";
    for (const std::string text : {R"({"terms": ["a"]})", R"(["a", 2])", "not json"}) {
        writeDictionary(text);
        parts = FakeParts{};
        EXPECT_TRUE(launched(true)->dictionary().terms().empty()) << text;
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}

TEST_F(AppDelegateTest, ZeroRecordingDaysPrunesNothingAtLaunchOrDaily) {
    auto d = make();
    d->applicationWillFinishLaunching();
    platform::Defaults::standard().set(Prefs::Key::recordingDays, 0);
    d->applicationDidFinishLaunching();
    queue->drain();
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "prune 0"), 1);
    parts.daily();
    queue->drain();
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "prune 0"), 2);
}

TEST_F(AppDelegateTest, ReopenShowsOnboardingOrMain) {
    auto d = launched(false);
    EXPECT_FALSE(d->applicationShouldHandleReopen());
    EXPECT_EQ(std::count(parts.steps.begin(), parts.steps.end(), "makeOnboardingWindow"), 1);
    platform::Defaults::standard().set(Prefs::Key::hasOnboarded, true);
    EXPECT_FALSE(d->applicationShouldHandleReopen());
    ASSERT_NE(parts.main, nullptr);
    EXPECT_EQ(parts.main->title(), "Summary");
}

TEST_F(AppDelegateTest, DebugCommandsForWindowsMenuAndAppearance) {
    auto d = launched(true);
    std::vector<MainTab> shown;
    auto sub = center.addObserver(wendlowShowTab, [&](const platform::Notification& n) {
        if (const auto* t = std::any_cast<MainTab>(&n.object)) shown.push_back(*t);
    });
    struct Case {
        std::string command;
        Steps steps;
    };
    for (const auto& c : {Case{"onboarding", {"makeOnboardingWindow", "activate", "onboarding.show"}},
                          Case{"cheatsheet", {"cheatsheet"}},
                          Case{"menu", {"flashMenu 2"}},
                          Case{"appearance:light", {"appearance light"}},
                          Case{"appearance:dark", {"appearance dark"}},
                          Case{"appearance:system", {"appearance "}},
                          Case{"appearance:", {"appearance "}},
                          Case{"dump", {"dump"}},
                          Case{"Settings", {}},
                          Case{"", {}}}) {
        parts.steps.clear();
        d->handleDebugCommand(c.command);
        EXPECT_EQ(parts.steps, c.steps) << c.command;
    }
    // A tab name opens the main window and switches an open one.
    d->handleDebugCommand("privacy");
    d->handleDebugCommand("settings");
    queue->drain();
    EXPECT_EQ(shown, (std::vector<MainTab>{MainTab::privacy, MainTab::settings}));
    EXPECT_EQ(d->mainTab(), MainTab::settings);
}

TEST_F(AppDelegateTest, DebugCommandsFirstMatchWins) {
    auto d = launched(true);
    parts.steps.clear();
    d->handleDebugCommand("hud:done:hi");
    d->handleDebugCommand("dictate:/tmp/a.wav");
    d->handleDebugCommand("bogus");
    EXPECT_EQ(parts.steps, (Steps{"preview done:hi", "simulate /tmp/a.wav"}));
}

}  // namespace
