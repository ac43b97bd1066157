#include "DesktopSession.hpp"

#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/X11Display.hpp"
#include "platform/Keys/X11KeySender.hpp"
#include "platform/Keys/X11KeyTap.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dirent.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace platform;
using desktoptest::TestField;

namespace {

// Collects what the tap reports, on the tap thread. Declared before the tap, so that it outlives
// the tap thread, which may still call it until the tap stops.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<KeyEvent> events;

    KeyTap::Handler handler() {
        return [this](const KeyEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
            cv.notify_all();
            return KeyDisposition::pass;
        };
    }
    // Waits until an event equal to `wanted` has arrived.
    bool waitFor(const KeyEvent& wanted) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(3), [&] {
            return std::find(events.begin(), events.end(), wanted) != events.end();
        });
    }
};

std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

int countOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// Gives XF86Fn a key code when the keyboard map has none in range (Xvfb's has not).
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
class QuickKeyRepeat {
public:
    QuickKeyRepeat() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay_, &interval_);
        XAutoRepeatOn(display_);
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 60, 20);
        XSync(display_, False);
    }
    ~QuickKeyRepeat() {
        if (!display_) return;
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_, interval_);
        XCloseDisplay(display_);
    }
    QuickKeyRepeat(const QuickKeyRepeat&) = delete;
    QuickKeyRepeat& operator=(const QuickKeyRepeat&) = delete;
    bool active() const { return display_ != nullptr; }

private:
    Display* display_;
    unsigned int delay_ = 660, interval_ = 40;
};

}  // namespace

TEST(X11KeyTap, KeysSentThroughXTestReachTheTapWithTheirCodesAndFlags) {
    WENDLOW_REQUIRE_DESKTOP();
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    X11KeySender sender;
    sender.sendKey(keys::kShift, true);
    sender.sendKey(keys::kA, true);
    sender.sendKey(keys::kA, false);
    sender.sendKey(keys::kShift, false);
    EXPECT_TRUE(recorder.waitFor({KeyEventType::flagsChanged, keys::kShift, keys::flagShift, false}));
    EXPECT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kA, keys::flagShift, false}));
    EXPECT_TRUE(recorder.waitFor({KeyEventType::keyUp, keys::kA, keys::flagShift, false}));
    EXPECT_TRUE(recorder.waitFor({KeyEventType::flagsChanged, keys::kShift, 0, false}));
    tap.stop();
}

TEST(X11KeyTap, TheFnKeyIsReportedAsCode63WithTheFunctionFlag) {
    WENDLOW_REQUIRE_DESKTOP();
    ensureFnKey();
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    X11KeySender sender;
    sender.sendKey(keys::kFunction, true);
    sender.sendKey(keys::kFunction, false);
    EXPECT_TRUE(recorder.waitFor({KeyEventType::flagsChanged, keys::kFunction, keys::flagFunction, false}));
    EXPECT_TRUE(recorder.waitFor({KeyEventType::flagsChanged, keys::kFunction, 0, false}));
}

TEST(X11KeyTap, RunsOnItsOwnNamedThreadAndStopJoinsIt) {
    WENDLOW_REQUIRE_DESKTOP();
    const int before = countOf(threadNames(), "wendlow.hotkey");
    std::atomic<bool> onTapThread{false};
    Recorder recorder;
    X11KeyTap tap;
    tap.start([&](const KeyEvent& e) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::string(name) == "wendlow.hotkey") onTapThread = true;
        return recorder.handler()(e);
    });
    EXPECT_EQ(countOf(threadNames(), "wendlow.hotkey"), before + 1);
    X11KeySender sender;
    sender.sendKey(keys::kF5, true);
    sender.sendKey(keys::kF5, false);
    ASSERT_TRUE(recorder.waitFor({KeyEventType::keyUp, keys::kF5, 0, false}));
    EXPECT_TRUE(onTapThread);
    tap.stop();
    EXPECT_FALSE(tap.isRunning());
    EXPECT_EQ(countOf(threadNames(), "wendlow.hotkey"), before);
    // Restarting and stopping again (and stopping twice) leaves no thread behind.
    tap.start(recorder.handler());
    tap.stop();
    tap.stop();
    EXPECT_EQ(countOf(threadNames(), "wendlow.hotkey"), before);
}

TEST(X11KeyTap, ASwallowedKeyNeverReachesTheFocusedWindowWhileOtherKeysDo) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field(false);
    ASSERT_NE(field.windowId(), 0u);
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    tap.setSwallowed({{keys::kSpace, keys::flagOption}, {keys::kEscape, 0, true}});
    X11KeySender sender;
    sender.sendShortcut(keys::kSpace, keys::flagOption);  // swallowed
    sender.sendShortcut(keys::kEscape, 0);                // swallowed, with any modifiers
    sender.sendShortcut(keys::kEscape, keys::flagShift);
    sender.sendShortcut(keys::kSpace, keys::flagShift);   // other modifiers: an ordinary key
    sender.sendShortcut(keys::kF8, 0);                     // passes: marks the end
    ASSERT_TRUE(field.process().waitFor("key " + std::to_string(XK_F8)).has_value());
    int spaces = 0;
    for (const auto& line : field.process().lines()) {
        EXPECT_NE(line, "key " + std::to_string(XK_Escape));
        if (line == "key " + std::to_string(XK_space)) ++spaces;
    }
    EXPECT_EQ(spaces, 1);
    // The tap still saw the swallowed key.
    EXPECT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kSpace, keys::flagOption, false}));
    // Once no longer swallowed it reaches the window again.
    tap.setSwallowed({});
    sender.sendShortcut(keys::kSpace, 0);
    EXPECT_TRUE(field.process().waitFor("key " + std::to_string(XK_space)).has_value());
}

TEST(X11KeyTap, AGrabbedShortcutHeldWhileItsKeyRepeatsIsReleasedOnceWhenLetGo) {
    // A trigger such as Ctrl+Shift+D is held for as long as the user speaks, far past the
    // keyboard's repeat delay: the repeats must not read as the key being let go.
    WENDLOW_REQUIRE_DESKTOP();
    QuickKeyRepeat repeat;
    ASSERT_TRUE(repeat.active());
    TestField field(false);
    ASSERT_NE(field.windowId(), 0u);
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    const std::uint64_t mods = keys::flagControl | keys::flagShift;
    tap.setSwallowed({{keys::kD, mods}});
    X11KeySender sender;
    sender.sendKey(keys::kControl, true);
    sender.sendKey(keys::kShift, true);
    sender.sendKey(keys::kD, true);
    ASSERT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kD, mods, false}));
    // Held through some fifteen repeats (after 60 ms, every 20 ms).
    std::this_thread::sleep_for(std::chrono::milliseconds(360));
    const auto countOfD = [&](KeyEventType type) {
        std::lock_guard lock(recorder.mutex);
        return std::count_if(recorder.events.begin(), recorder.events.end(),
                             [&](const KeyEvent& e) { return e.type == type && e.keyCode == keys::kD; });
    };
    EXPECT_EQ(countOfD(KeyEventType::keyUp), 0) << "still held";
    sender.sendKey(keys::kD, false);
    sender.sendKey(keys::kShift, false);
    sender.sendKey(keys::kControl, false);
    ASSERT_TRUE(recorder.waitFor({KeyEventType::flagsChanged, keys::kControl, 0, false}));
    EXPECT_EQ(countOfD(KeyEventType::keyUp), 1);
    std::lock_guard lock(recorder.mutex);
    for (const auto& e : recorder.events)
        if (e.type == KeyEventType::keyDown && e.keyCode == keys::kD && !e.isRepeat) EXPECT_EQ(e.flags, mods);
    // The repeats stayed from the focused window too.
    for (const auto& line : field.process().lines()) EXPECT_NE(line, "key " + std::to_string(XK_d));
}

TEST(X11KeyTap, AShortcutAnotherClientHoldsIsReportedAsTaken) {
    WENDLOW_REQUIRE_DESKTOP();
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode f9 = XKeysymToKeycode(other, XK_F9);
    XGrabKey(other, f9, ControlMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    try {
        tap.setSwallowed({{keys::kF9, keys::flagControl}, {keys::kF10, keys::flagControl}});
        FAIL() << "expected keyTaken";
    } catch (const KeyTapError& e) {
        EXPECT_EQ(e.errorCase(), KeyTapFailure::keyTaken);
        EXPECT_EQ(e.combos, (std::vector<KeyCombo>{{keys::kF9, keys::flagControl}}));
        EXPECT_NE(std::string(e.what()).find("Another application already uses the shortcut"), std::string::npos);
    }
    // The free combination was taken all the same: now another client can't grab it.
    Display* third = x11::openDisplay("");
    ASSERT_NE(third, nullptr);
    {
        x11::ErrorTrap trap;
        XGrabKey(third, XKeysymToKeycode(third, XK_F10), ControlMask, DefaultRootWindow(third), False,
                 GrabModeAsync, GrabModeAsync);
        const auto& errors = trap.sync(third);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].error_code, BadAccess);
    }
    tap.stop();
    // Stopping gives the grab back.
    {
        x11::ErrorTrap trap;
        XGrabKey(third, XKeysymToKeycode(third, XK_F10), ControlMask, DefaultRootWindow(third), False,
                 GrabModeAsync, GrabModeAsync);
        EXPECT_TRUE(trap.sync(third).empty());
    }
    x11::closeDisplay(third);
    XCloseDisplay(other);
}

// A window manager that binds Alt+Escape (openbox does) holds one combination of the key: the
// others are still kept from the focused window, and nothing is reported taken.
TEST(X11KeyTap, AKeyWithAnyModifiersIsKeptFromTheWindowWhenAnotherClientHoldsOneCombination) {
    WENDLOW_REQUIRE_DESKTOP();
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_Escape), Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
             GrabModeAsync);
    XSync(other, False);
    TestField field(false);
    ASSERT_NE(field.windowId(), 0u);
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    EXPECT_NO_THROW(tap.setSwallowed({{keys::kEscape, 0, true}}));
    X11KeySender sender;
    sender.sendShortcut(keys::kEscape, 0);
    sender.sendShortcut(keys::kEscape, keys::flagShift);
    sender.sendShortcut(keys::kF8, 0);  // passes: marks the end
    ASSERT_TRUE(field.process().waitFor("key " + std::to_string(XK_F8)).has_value());
    for (const auto& line : field.process().lines()) EXPECT_NE(line, "key " + std::to_string(XK_Escape));
    EXPECT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kEscape, 0, false}));
    tap.stop();
    XCloseDisplay(other);
}

// A refused combination is named by its key, as the user knows it.
TEST(X11KeyTap, ARefusedCombinationIsNamedByItsKey) {
    EXPECT_EQ(describeKeyCombo({keys::kEscape, 0, true}), "any modifiers+Escape");
    EXPECT_EQ(describeKeyCombo({keys::kSpace, keys::flagControl | keys::flagOption}), "Ctrl+Alt+Space");
    EXPECT_EQ(describeKeyCombo({keys::kF9, keys::flagCommand}), "Super+F9");
}

TEST(X11KeyTap, WithoutADisplayStartFailsClearly) {
    X11KeyTap tap("unix:4242");
    try {
        tap.start([](const KeyEvent&) { return KeyDisposition::pass; });
        FAIL() << "expected noDisplay";
    } catch (const KeyTapError& e) {
        EXPECT_EQ(e.errorCase(), KeyTapFailure::noDisplay);
        EXPECT_NE(std::string(e.what()).find("no X display"), std::string::npos);
    }
    EXPECT_FALSE(tap.isRunning());
    EXPECT_THROW(tap.setSwallowed({}), KeyTapError);
}

TEST(X11KeySender, ClearsHeldModifiersForTheShortcutAndGivesThemBack) {
    WENDLOW_REQUIRE_DESKTOP();
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    X11KeySender sender;
    sender.sendKey(keys::kOption, true);
    EXPECT_EQ(sender.heldModifiers(), keys::flagOption);
    sender.sendShortcut(keys::kV, keys::flagControl);
    EXPECT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kV, keys::flagControl, false}));
    EXPECT_EQ(sender.heldModifiers(), keys::flagOption);
    sender.sendKey(keys::kOption, false);
    EXPECT_EQ(sender.heldModifiers(), 0u);
}

// A shortcut is named as the keyboard shows it, in the messages about it.
TEST(X11KeyTap, EveryNamedKeyIsCalledByItsName) {
    const std::pair<KeyCombo, const char*> cases[] = {
        {{keys::kD, keys::flagControl | keys::flagShift}, "Ctrl+Shift+D"},
        {{keys::kSpace, keys::flagFunction}, "Fn+Space"},
        {{41, 0}, ";"}, {{50, keys::flagOption}, "Alt+`"}, {{18, 0}, "1"},
        {{keys::kReturn, 0}, "Return"}, {{76, 0}, "Enter"}, {{keys::kTab, 0}, "Tab"},
        {{keys::kDelete, 0}, "Backspace"}, {{117, 0}, "Delete"}, {{115, 0}, "Home"}, {{119, 0}, "End"},
        {{116, 0}, "Page Up"}, {{121, 0}, "Page Down"}, {{123, 0}, "Left"}, {{124, 0}, "Right"},
        {{126, 0}, "Up"}, {{125, 0}, "Down"}, {{57, 0}, "Caps Lock"}, {{keys::kFunction, 0}, "Fn"},
        {{keys::kF1, 0}, "F1"}, {{keys::kF12, 0}, "F12"}, {{90, 0}, "F20"}, {{keys::kEscape, 0}, "Escape"},
        // Keys whose first form has no name of its own, and a code with no key.
        {{114, 0}, "key 114"}, {{71, 0}, "key 71"}, {{10, 0}, "key 10"}};
    for (const auto& [combo, name] : cases) EXPECT_EQ(describeKeyCombo(combo), name);
}

TEST(X11KeyTap, AModifierHeldWhenTheTapStartsCountsForTheKeysAfter) {
    WENDLOW_REQUIRE_DESKTOP();
    X11KeySender sender;
    sender.sendKey(keys::kShift, true);
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    EXPECT_TRUE(tap.isRunning());
    sender.sendKey(keys::kA, true);
    sender.sendKey(keys::kA, false);
    sender.sendKey(keys::kShift, false);
    EXPECT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kA, keys::flagShift, false}));
    EXPECT_TRUE(recorder.waitFor({KeyEventType::flagsChanged, keys::kShift, 0, false})) << "its release is seen";
    tap.stop();
}

TEST(X11KeyTap, AKeyTheKeyboardLacksIsReportedAndTheOthersAreKept) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field(false);
    ASSERT_NE(field.windowId(), 0u);
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    try {
        tap.setSwallowed({{10, keys::flagControl}, {keys::kF7, 0}});
        FAIL() << "expected unknownKey";
    } catch (const KeyTapError& e) {
        EXPECT_EQ(e.errorCase(), KeyTapFailure::unknownKey);
        EXPECT_EQ(e.combos, (std::vector<KeyCombo>{{10, keys::flagControl}}));
        EXPECT_STREQ(e.what(), "This keyboard has no key for Ctrl+key 10.");
    }
    X11KeySender sender;
    sender.sendShortcut(keys::kF7, 0);
    sender.sendShortcut(keys::kF8, 0);
    ASSERT_TRUE(field.process().waitFor("key " + std::to_string(XK_F8)).has_value());
    for (const auto& line : field.process().lines()) EXPECT_NE(line, "key " + std::to_string(XK_F7));
}

TEST(X11KeyTap, TheHandlerMayChangeTheSwallowedKeysOnTheTapsOwnThread) {
    // A trigger's press arms Escape from the handler itself, on the tap's thread.
    WENDLOW_REQUIRE_DESKTOP();
    TestField field(false);
    ASSERT_NE(field.windowId(), 0u);
    Recorder recorder;
    auto record = recorder.handler();
    X11KeyTap tap;
    tap.start([&](const KeyEvent& e) {
        if (e.type == KeyEventType::keyDown && e.keyCode == keys::kF6) tap.setSwallowed({{keys::kEscape, 0, true}});
        return record(e);
    });
    X11KeySender sender;
    sender.sendShortcut(keys::kF6, 0);
    ASSERT_TRUE(recorder.waitFor({KeyEventType::keyUp, keys::kF6, 0, false}));
    sender.sendShortcut(keys::kEscape, keys::flagShift);
    sender.sendShortcut(keys::kF8, 0);
    ASSERT_TRUE(field.process().waitFor("key " + std::to_string(XK_F8)).has_value());
    for (const auto& line : field.process().lines()) EXPECT_NE(line, "key " + std::to_string(XK_Escape));
    EXPECT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kEscape, keys::flagShift, false}));
}

TEST(X11KeySender, FailuresNameTheDisplayOrTheKey) {
    X11KeySender nowhere("unix:4242");
    try {
        nowhere.sendKey(keys::kA, true);
        FAIL() << "expected noDisplay";
    } catch (const KeySenderError& e) {
        EXPECT_EQ(e.errorCase(), KeySenderFailure::noDisplay);
        EXPECT_STREQ(e.what(), "Can't send keys: no X display (unix:4242).");
    }
    WENDLOW_REQUIRE_DESKTOP();
    X11KeySender sender;
    try {
        sender.sendShortcut(10, 0);
        FAIL() << "expected unknownKey";
    } catch (const KeySenderError& e) {
        EXPECT_EQ(e.errorCase(), KeySenderFailure::unknownKey);
        EXPECT_STREQ(e.what(), "Can't send keys: this keyboard has no key for key 10.");
    }
}

namespace {

// Taps a lock key through XTest (Num Lock has no code of the application's own), and taps it
// again when it goes, so the lock is as it was.
class LatchedLock {
public:
    explicit LatchedLock(KeySym sym) : display_(XOpenDisplay(nullptr)), key_(display_ ? XKeysymToKeycode(display_, sym) : 0) {
        tap();
    }
    ~LatchedLock() {
        tap();
        if (display_) XCloseDisplay(display_);
    }
    LatchedLock(const LatchedLock&) = delete;
    LatchedLock& operator=(const LatchedLock&) = delete;
    bool active() const { return key_ != 0; }

private:
    void tap() {
        if (!key_) return;
        XTestFakeKeyEvent(display_, key_, True, CurrentTime);
        XTestFakeKeyEvent(display_, key_, False, CurrentTime);
        XSync(display_, False);
    }
    Display* display_;
    KeyCode key_;
};

}  // namespace

TEST(X11KeyTap, AShortcutIsKeptFromTheWindowWithCapsLockOrNumLockOn) {
    WENDLOW_REQUIRE_DESKTOP();
    TestField field(false);
    ASSERT_NE(field.windowId(), 0u);
    Recorder recorder;
    X11KeyTap tap;
    tap.start(recorder.handler());
    tap.setSwallowed({{keys::kSpace, keys::flagOption}});
    X11KeySender sender;
    const auto pressUnder = [&](const char* locks) {
        SCOPED_TRACE(locks);
        const std::size_t before = field.process().lines().size();
        sender.sendShortcut(keys::kSpace, keys::flagOption);
        sender.sendShortcut(keys::kF8, 0);  // passes: marks the end
        ASSERT_TRUE(field.process().waitFor("key " + std::to_string(XK_F8)).has_value());
        const auto lines = field.process().lines();
        for (std::size_t i = before; i < lines.size(); ++i) EXPECT_NE(lines[i], "key " + std::to_string(XK_space));
    };
    {
        LatchedLock caps(XK_Caps_Lock);
        ASSERT_TRUE(caps.active());
        pressUnder("Caps Lock");
        EXPECT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kSpace, keys::flagOption | keys::flagCapsLock, false}));
        LatchedLock num(XK_Num_Lock);
        ASSERT_TRUE(num.active());
        pressUnder("Caps Lock and Num Lock");
    }
    LatchedLock num(XK_Num_Lock);
    pressUnder("Num Lock");
    EXPECT_TRUE(recorder.waitFor({KeyEventType::keyDown, keys::kSpace, keys::flagOption, false}));
}
