#include "DesktopSession.hpp"

#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/X11KeyboardLayout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>

using namespace platform;

namespace {

// Loads a keymap into the test session's X server; false when setxkbmap is missing.
bool setLayouts(const std::string& layouts) {
    const std::string command = "setxkbmap -display '" + desktoptest::DesktopSession::shared()->display() +
                                "' -layout " + layouts + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void lockGroup(int group) {
    Display* d = XOpenDisplay(desktoptest::DesktopSession::shared()->display().c_str());
    ASSERT_NE(d, nullptr);
    XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(d, False);
    XCloseDisplay(d);
}

// Puts the session back on the US layout the other desktop tests expect.
struct UsAfterwards {
    ~UsAfterwards() { setLayouts("us"); }
};

}  // namespace

TEST(X11KeyboardLayout, NamesKeysFromTheLayoutAndGroupActiveNow) {
    WENDLOW_REQUIRE_DESKTOP();
    UsAfterwards restore;
    if (!setLayouts("us,ru")) GTEST_SKIP() << "setxkbmap is not installed";
    X11KeyboardLayout layout;
    lockGroup(0);
    EXPECT_EQ(layout.character(0), std::string("a"));
    EXPECT_EQ(layout.character(41), std::string(";"));
    EXPECT_EQ(layout.character(18), std::string("1"));
    EXPECT_EQ(layout.character(83), std::string("1")) << "keypad 1 by its number level";
    EXPECT_EQ(layout.character(keys::kEscape), std::nullopt) << "no printable text";
    EXPECT_EQ(layout.character(66), std::nullopt) << "no such key";
    // The second group of the same keymap: the Russian letters, read at once.
    lockGroup(1);
    EXPECT_EQ(layout.character(0), std::string("\u0444"));   // ф
    EXPECT_EQ(layout.character(41), std::string("\u0436"));  // ж
    lockGroup(0);
    // A German keymap has no key typing ";" unshifted.
    ASSERT_TRUE(setLayouts("de"));
    EXPECT_EQ(layout.character(6), std::string("z"));
    EXPECT_EQ(layout.character(41), std::nullopt);
}

TEST(X11KeyboardLayout, WithoutADisplayThereIsNoLayout) {
    X11KeyboardLayout layout(":987");
    EXPECT_EQ(layout.character(0), std::nullopt);
}

// A PC keyboard map often has no Globe/Fn key (its evdev code lies beyond X's 255 keycodes):
// the layout tells so, and sees the key once a keycode carries it.
TEST(X11KeyboardLayout, TellsWhetherTheMapHasAKey) {
    WENDLOW_REQUIRE_DESKTOP();
    UsAfterwards restore;
    if (!setLayouts("us")) GTEST_SKIP() << "setxkbmap is not installed";
    X11KeyboardLayout layout;
    EXPECT_TRUE(layout.hasKey(keys::kSpace));
    EXPECT_TRUE(layout.hasKey(keys::kEscape));
    EXPECT_FALSE(layout.hasKey(keys::kFunction)) << "the US map has no XF86Fn";
    EXPECT_FALSE(layout.hasKey(66)) << "a code with no key at all";
    Display* d = XOpenDisplay(desktoptest::DesktopSession::shared()->display().c_str());
    ASSERT_NE(d, nullptr);
    int low = 0, high = 0;
    XDisplayKeycodes(d, &low, &high);
    KeySym fn = 0x10081000 + 0x1D0;  // XF86XK_Fn
    XChangeKeyboardMapping(d, high, 1, &fn, 1);
    XSync(d, False);
    XCloseDisplay(d);
    EXPECT_TRUE(layout.hasKey(keys::kFunction));
}
