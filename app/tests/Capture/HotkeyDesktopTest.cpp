#include "DesktopSession.hpp"
#include "app/Capture/HotkeyMonitor.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/X11KeySender.hpp"
#include "platform/Keys/X11KeyTap.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace wendlow;
namespace keys = platform::keys;
using desktoptest::TestField;

namespace {

bool hasThreadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

// Gives XF86Fn a key code when the keyboard map has none (Xvfb's has not).
void ensureFnKey() {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const unsigned long fn = 0x10081000 + 0x1D0;
    if (XKeysymToKeycode(d, fn) == 0) {
        int min = 0, max = 0;
        XDisplayKeycodes(d, &min, &max);
        int per = 0;
        KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
        for (int kc = max; kc >= min; --kc) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                if (map[(kc - min) * per + i] != NoSymbol) empty = false;
            if (!empty) continue;
            KeySym sym = fn;
            XChangeKeyboardMapping(d, kc, 1, &sym, 1);
            break;
        }
        XFree(map);
        XSync(d, False);
    }
    XCloseDisplay(d);
}

// Makes the server repeat held keys soon and fast while it lives, then gives back its own rates.
class HotkeyHeldRepeat {
public:
    HotkeyHeldRepeat() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay_, &interval_);
        XAutoRepeatOn(display_);
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 60, 20);
        XSync(display_, False);
    }
    ~HotkeyHeldRepeat() {
        if (!display_) return;
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_, interval_);
        XCloseDisplay(display_);
    }
    HotkeyHeldRepeat(const HotkeyHeldRepeat&) = delete;
    HotkeyHeldRepeat& operator=(const HotkeyHeldRepeat&) = delete;
    bool active() const { return display_ != nullptr; }

private:
    Display* display_;
    unsigned int delay_ = 660, interval_ = 40;
};

class HotkeyDesktop : public ::testing::Test {
protected:
    std::unique_ptr<HotkeyMonitor> make() {
        HotkeyMonitor::Backends b;
        b.tap = std::make_shared<platform::X11KeyTap>();
        b.mainQueue = &main;
        auto m = std::make_unique<HotkeyMonitor>(std::move(b));
        m->onPress = [this] { events.push_back("press"); };
        m->onRelease = [this] { events.push_back("release"); };
        m->onEscape = [this] { events.push_back("escape"); };
        m->onChord = [this] { events.push_back("chord"); };
        return m;
    }
    // Waits until `count` callbacks have been reported.
    std::vector<std::string> waitForEvents(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (events.size() < count && std::chrono::steady_clock::now() < deadline)
            main.drainWaiting(std::chrono::milliseconds(50));
        return events;
    }

    test::TestEnvironment env;
    platform::ManualMainQueue main;
    std::vector<std::string> events;
};

}  // namespace

TEST_F(HotkeyDesktop, ARealKeyTriggerReachesTheMonitorAndNeverTheFocusedWindow) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field(false);
    ASSERT_NE(field.windowId(), 0u);
    platform::Defaults::standard().set(Prefs::Key::trigger, "custom");
    Shortcut::setStored(Shortcut{keys::kF6, Shortcut::control, false});
    auto monitor = make();
    monitor->start();
    ASSERT_TRUE(monitor->tapInstalled());
    EXPECT_EQ(monitor->grabError(), std::nullopt);
    EXPECT_TRUE(hasThreadNamed("wendlow.hotkey"));

    platform::X11KeySender sender;
    sender.sendShortcut(keys::kF6, keys::flagControl);
    EXPECT_EQ(waitForEvents(2), (std::vector<std::string>{"press", "release"}));
    // During a dictation Escape is kept too; other keys still reach the window.
    monitor->setActive(true);
    sender.sendShortcut(keys::kEscape, 0);
    EXPECT_EQ(waitForEvents(3).back(), "escape");
    sender.sendShortcut(keys::kF6, 0);  // without its modifier: an ordinary key
    sender.sendShortcut(keys::kF8, 0);
    ASSERT_TRUE(field.process().waitFor("key " + std::to_string(XK_F8)).has_value());
    int f6 = 0;
    for (const auto& line : field.process().lines()) {
        EXPECT_NE(line, "key " + std::to_string(XK_Escape));
        if (line == "key " + std::to_string(XK_F6)) ++f6;
    }
    EXPECT_EQ(f6, 1);
    main.drain();
    EXPECT_EQ(events.size(), 3u);

    // Paused: the trigger reaches the window and is not reported.
    monitor->setPaused(true);
    sender.sendShortcut(keys::kF6, keys::flagControl);
    EXPECT_TRUE(field.process().waitFor("key " + std::to_string(XK_F6)).has_value());
    main.drain();
    EXPECT_EQ(events.size(), 3u);

    monitor->stop();
    EXPECT_FALSE(hasThreadNamed("wendlow.hotkey"));
    Shortcut::setStored(std::nullopt);
}

TEST_F(HotkeyDesktop, AShortcutHeldWhileTheKeyboardRepeatsItIsOnePressAndOneRelease) {
    // Held for as long as the user speaks, well past the keyboard's repeat delay: the take
    // ends when the key is let go, not at its first repeat.
    WENDLOW_REQUIRE_DESKTOP();
    HotkeyHeldRepeat repeat;
    ASSERT_TRUE(repeat.active());
    TestField field(false);
    ASSERT_NE(field.windowId(), 0u);
    platform::Defaults::standard().set(Prefs::Key::trigger, "custom");
    Shortcut::setStored(Shortcut{keys::kD, Shortcut::control | Shortcut::shift, false});
    auto monitor = make();
    monitor->start();
    ASSERT_TRUE(monitor->tapInstalled());
    platform::X11KeySender sender;
    sender.sendKey(keys::kControl, true);
    sender.sendKey(keys::kShift, true);
    sender.sendKey(keys::kD, true);
    EXPECT_EQ(waitForEvents(1), (std::vector<std::string>{"press"}));
    // Some fifteen repeats (after 60 ms, every 20 ms) while it is held.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(360);
    while (std::chrono::steady_clock::now() < until) main.drainWaiting(std::chrono::milliseconds(20));
    EXPECT_EQ(events, (std::vector<std::string>{"press"})) << "still held";
    sender.sendKey(keys::kD, false);
    sender.sendKey(keys::kShift, false);
    sender.sendKey(keys::kControl, false);
    EXPECT_EQ(waitForEvents(2), (std::vector<std::string>{"press", "release"}));
    sender.sendShortcut(keys::kF8, 0);
    ASSERT_TRUE(field.process().waitFor("key " + std::to_string(XK_F8)).has_value());
    main.drain();
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
    for (const auto& line : field.process().lines()) EXPECT_NE(line, "key " + std::to_string(XK_d));
    monitor->stop();
    Shortcut::setStored(std::nullopt);
}

TEST_F(HotkeyDesktop, TheGlobeKeyPressedThroughXTestIsTheDefaultTrigger) {
    WENDLOW_REQUIRE_DESKTOP();
    ensureFnKey();
    auto monitor = make();
    monitor->start();
    ASSERT_TRUE(monitor->tapInstalled());
    platform::X11KeySender sender;
    sender.sendKey(keys::kFunction, true);
    sender.sendKey(keys::kA, true);
    sender.sendKey(keys::kA, false);
    sender.sendKey(keys::kFunction, false);
    EXPECT_EQ(waitForEvents(2), (std::vector<std::string>{"press", "chord"}));
    sender.sendKey(keys::kFunction, true);
    sender.sendKey(keys::kFunction, false);
    EXPECT_EQ(waitForEvents(4), (std::vector<std::string>{"press", "chord", "press", "release"}));
    monitor.reset();
    EXPECT_FALSE(hasThreadNamed("wendlow.hotkey"));
}
