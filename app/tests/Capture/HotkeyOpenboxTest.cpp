// A take on a desktop with openbox's stock configuration, which binds Alt+Escape: the take
// still keeps Escape from the focused application, and reports nothing taken.
#include "../HUD/GuiTestSupport.hpp"
#include "app/Capture/HotkeyMonitor.hpp"
#include "app/Capture/Shortcut.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/X11Display.hpp"
#include "platform/Keys/X11KeyTap.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace wendlow;

namespace {

// Whether another client may grab Escape with `mask` on the display now (a display opened
// through the layer, so that its errors reach the trap).
bool grabbable(const std::string& display, unsigned int mask) {
    Display* d = platform::x11::openDisplay(display);
    if (!d) return false;
    bool free = false;
    {
        platform::x11::ErrorTrap trap;
        XGrabKey(d, XKeysymToKeycode(d, XK_Escape), mask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
        free = trap.sync(d).empty();
    }
    platform::x11::closeDisplay(d);
    return free;
}

}  // namespace

TEST(HotkeyOpenbox, ATakeKeepsEscapeFromTheFocusedApplication) {
    HUD_REQUIRE_DESKTOP();
    const std::string display = hudtest::XDesktop::shared()->display();
    test::TestEnvironment env;
    env.set("DISPLAY", display);
    if (grabbable(display, Mod1Mask)) GTEST_SKIP() << "this openbox binds no Alt+Escape";
    ASSERT_TRUE(grabbable(display, 0)) << "Escape itself is free before the take";

    platform::Defaults::standard().set(Prefs::Key::trigger, "custom");
    Shortcut::setStored(Shortcut{platform::keys::kF6, Shortcut::control, false});
    platform::ManualMainQueue main;
    HotkeyMonitor::Backends backends;
    backends.tap = std::make_shared<platform::X11KeyTap>(display);
    backends.mainQueue = &main;
    HotkeyMonitor monitor(std::move(backends));
    monitor.start();
    ASSERT_TRUE(monitor.tapInstalled());
    monitor.setActive(true);
    // Nothing reported taken, and the plain key is ours: no other client (the focused one
    // included) gets it while the take lasts.
    EXPECT_EQ(monitor.grabError(), std::nullopt);
    EXPECT_FALSE(grabbable(display, 0));
    EXPECT_FALSE(grabbable(display, ShiftMask));
    monitor.setActive(false);
    EXPECT_TRUE(grabbable(display, 0)) << "the take's end gives Escape back";
    monitor.stop();
    Shortcut::setStored(std::nullopt);
}
