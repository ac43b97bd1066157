#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/MemoryKeys.hpp"
#include "platform/Keys/KeysymMap.hpp"

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

using namespace platform;

TEST(KeyCodes, ModifierKeysMapToTheirFlags) {
    struct Case {
        std::uint16_t code;
        std::uint64_t flag;
    };
    const Case cases[] = {{54, keys::flagCommand}, {55, keys::flagCommand}, {56, keys::flagShift}, {57, 0},
                          {58, keys::flagOption},  {59, keys::flagControl}, {60, keys::flagShift}, {61, keys::flagOption},
                          {62, keys::flagControl}, {63, keys::flagFunction}, {49, 0},           {53, 0}};
    for (const auto& c : cases) EXPECT_EQ(keys::flagForModifierKey(c.code), c.flag) << c.code;
    EXPECT_TRUE(keys::isModifierKeyCode(57));
    EXPECT_FALSE(keys::isModifierKeyCode(53));
    EXPECT_EQ(keys::modifierMask, keys::flagShift | keys::flagControl | keys::flagOption | keys::flagCommand |
                                      keys::flagFunction);
}

TEST(X11KeyMap, MapsKeysBothWaysAndModifiersToXMasks) {
    struct Case {
        unsigned long keysym;
        std::uint16_t code;
    };
    const Case cases[] = {{XK_a, keys::kA},          {XK_A, keys::kA},           {XK_v, keys::kV},
                          {XK_space, keys::kSpace},  {XK_Escape, keys::kEscape}, {XK_Return, keys::kReturn},
                          {XK_Super_R, 54},          {XK_Super_L, 55},           {XK_Shift_L, 56},
                          {XK_Caps_Lock, 57},        {XK_Alt_L, 58},             {XK_Control_L, 59},
                          {XK_Shift_R, 60},          {XK_Alt_R, 61},             {XK_ISO_Level3_Shift, 61},
                          {XK_Control_R, 62},        {0x10081000 + 0x1D0, 63},   {XK_F1, keys::kF1},
                          {XK_F12, keys::kF12},      {XK_Left, keys::kLeftArrow}, {XK_Delete, 117}};
    for (const auto& c : cases) EXPECT_EQ(x11::keyCodeForKeysym(c.keysym), c.code) << std::hex << c.keysym;
    EXPECT_EQ(x11::keyCodeForKeysym(XF86XK_Calculator), std::nullopt);
    // Every code that can be sent comes back as itself.
    for (std::uint16_t code = 0; code < 128; ++code) {
        if (auto sym = x11::keysymForKeyCode(code)) {
            EXPECT_EQ(x11::keyCodeForKeysym(*sym), code) << code;
        }
    }
    EXPECT_EQ(x11::keysymForKeyCode(10), std::nullopt);  // the ISO section key has no US keysym
    EXPECT_EQ(x11::xModifiersForFlags(keys::flagShift | keys::flagCommand | keys::flagFunction),
              static_cast<unsigned>(ShiftMask | Mod4Mask));
    EXPECT_EQ(x11::xModifiersForFlags(keys::flagControl | keys::flagOption), static_cast<unsigned>(ControlMask | Mod1Mask));
}

// The application's key codes are the Mac's virtual key codes, which stored shortcuts hold: every
// code the map knows stands for the key the Mac's keyboard has there.
TEST(X11KeyMap, EveryCodeStandsForTheMacsKeyOfThatCode) {
    struct Case {
        std::uint16_t code;
        const char* keysym;  // the keysym sent for the code, by its X name
    };
    const Case cases[] = {
        {0, "a"}, {1, "s"}, {2, "d"}, {3, "f"}, {4, "h"}, {5, "g"}, {6, "z"}, {7, "x"}, {8, "c"}, {9, "v"},
        {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"}, {18, "1"}, {19, "2"},
        {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "equal"}, {25, "9"}, {26, "7"}, {27, "minus"},
        {28, "8"}, {29, "0"}, {30, "bracketright"}, {31, "o"}, {32, "u"}, {33, "bracketleft"}, {34, "i"},
        {35, "p"}, {36, "Return"}, {37, "l"}, {38, "j"}, {39, "apostrophe"}, {40, "k"}, {41, "semicolon"},
        {42, "backslash"}, {43, "comma"}, {44, "slash"}, {45, "n"}, {46, "m"}, {47, "period"}, {48, "Tab"},
        {49, "space"}, {50, "grave"}, {51, "BackSpace"}, {53, "Escape"}, {54, "Super_R"}, {55, "Super_L"},
        {56, "Shift_L"}, {57, "Caps_Lock"}, {58, "Alt_L"}, {59, "Control_L"}, {60, "Shift_R"}, {61, "Alt_R"},
        {62, "Control_R"}, {63, "XF86Fn"}, {64, "F17"}, {65, "KP_Decimal"}, {67, "KP_Multiply"}, {69, "KP_Add"},
        {71, "Clear"}, {72, "XF86AudioRaiseVolume"}, {73, "XF86AudioLowerVolume"}, {74, "XF86AudioMute"},
        {75, "KP_Divide"}, {76, "KP_Enter"}, {78, "KP_Subtract"}, {79, "F18"}, {80, "F19"}, {81, "KP_Equal"},
        {82, "KP_0"}, {83, "KP_1"}, {84, "KP_2"}, {85, "KP_3"}, {86, "KP_4"}, {87, "KP_5"}, {88, "KP_6"},
        {89, "KP_7"}, {90, "F20"}, {91, "KP_8"}, {92, "KP_9"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {99, "F3"},
        {100, "F8"}, {101, "F9"}, {103, "F11"}, {105, "F13"}, {106, "F16"}, {107, "F14"}, {109, "F10"},
        {111, "F12"}, {113, "F15"}, {114, "Help"}, {115, "Home"}, {116, "Prior"}, {117, "Delete"}, {118, "F4"},
        {119, "End"}, {120, "F2"}, {121, "Next"}, {122, "F1"}, {123, "Left"}, {124, "Right"}, {125, "Down"},
        {126, "Up"}};
    std::vector<bool> listed(128, false);
    for (const auto& c : cases) {
        const KeySym sym = XStringToKeysym(c.keysym);
        ASSERT_NE(sym, NoSymbol) << c.keysym;
        EXPECT_EQ(x11::keysymForKeyCode(c.code), sym) << c.code << " " << c.keysym;
        EXPECT_EQ(x11::keyCodeForKeysym(sym), c.code) << c.keysym;
        listed[c.code] = true;
    }
    // The Mac's other codes have no key here (10 is the ISO section key, 52 and 66 are unused).
    for (std::uint16_t code = 0; code < 128; ++code)
        if (!listed[code]) EXPECT_EQ(x11::keysymForKeyCode(code), std::nullopt) << code;
    // Keys an X keyboard has in more than one form are read as the same code.
    const std::pair<const char*, std::uint16_t> alternatives[] = {
        {"ISO_Left_Tab", 48}, {"Meta_R", 54}, {"Meta_L", 55}, {"ISO_Level3_Shift", 61}, {"Num_Lock", 71},
        {"KP_Insert", 82}, {"KP_End", 83}, {"KP_Down", 84}, {"KP_Next", 85}, {"KP_Left", 86}, {"KP_Begin", 87},
        {"KP_Right", 88}, {"KP_Home", 89}, {"KP_Up", 91}, {"KP_Prior", 92}, {"Print", 105}, {"Scroll_Lock", 107},
        {"Pause", 113}, {"Insert", 114}, {"D", 2}, {"Z", 6}};
    for (const auto& [name, code] : alternatives) EXPECT_EQ(x11::keyCodeForKeysym(XStringToKeysym(name)), code) << name;
}

TEST(MemoryKeyTap, TheHandlersAnswerDecidesWhatReachesTheFocusedApplication) {
    MemoryKeyTap tap;
    std::vector<KeyEvent> seen;
    tap.start([&](const KeyEvent& e) {
        seen.push_back(e);
        return e.keyCode == keys::kEscape ? KeyDisposition::swallow : KeyDisposition::pass;
    });
    EXPECT_EQ(tap.keyDown(keys::kEscape), KeyDisposition::swallow);
    EXPECT_EQ(tap.keyDown(keys::kA, keys::flagShift), KeyDisposition::pass);
    EXPECT_EQ(tap.flagsChanged(keys::kFunction, keys::flagFunction), KeyDisposition::pass);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(tap.delivered(), (std::vector<KeyEvent>{{KeyEventType::keyDown, keys::kA, keys::flagShift, false},
                                                      {KeyEventType::flagsChanged, keys::kFunction, keys::flagFunction, false}}));
    // Stopped: everything passes and the handler is not called.
    tap.stop();
    tap.clearDelivered();
    EXPECT_EQ(tap.keyDown(keys::kEscape), KeyDisposition::pass);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(tap.delivered().size(), 1u);
    EXPECT_FALSE(tap.isRunning());
}

TEST(MemoryKeyTap, SwallowedSetsNeedARunningTapAndReportTakenKeys) {
    MemoryKeyTap tap;
    EXPECT_THROW(tap.setSwallowed({{keys::kSpace, keys::flagOption}}), KeyTapError);
    tap.markTaken({keys::kSpace, keys::flagCommand});
    tap.start([](const KeyEvent&) { return KeyDisposition::pass; });
    tap.setSwallowed({{keys::kSpace, keys::flagOption}});
    EXPECT_EQ(tap.swallowed(), (std::vector<KeyCombo>{{keys::kSpace, keys::flagOption}}));
    try {
        tap.setSwallowed({{keys::kSpace, keys::flagCommand}, {keys::kEscape, 0}});
        FAIL();
    } catch (const KeyTapError& e) {
        EXPECT_EQ(e.errorCase(), KeyTapFailure::keyTaken);
        EXPECT_EQ(e.combos, (std::vector<KeyCombo>{{keys::kSpace, keys::flagCommand}}));
        EXPECT_STREQ(e.what(), "Another application already uses the shortcut Super+Space.");
    }
    EXPECT_EQ(tap.swallowed(), (std::vector<KeyCombo>{{keys::kEscape, 0}}));
    // A restart begins with nothing swallowed.
    tap.start([](const KeyEvent&) { return KeyDisposition::pass; });
    EXPECT_TRUE(tap.swallowed().empty());
    EXPECT_EQ(tap.startCount(), 2);
}

TEST(MemoryKeySender, HeldModifiersAreLetGoAfterTheScriptedReads) {
    MemoryKeySender sender;
    sender.setHeldModifiers(keys::flagCommand | keys::flagShift, 2);
    EXPECT_EQ(sender.heldModifiers(), keys::flagCommand | keys::flagShift);
    EXPECT_EQ(sender.heldModifiers(), keys::flagCommand | keys::flagShift);
    EXPECT_EQ(sender.heldModifiers(), 0u);
    EXPECT_EQ(sender.heldReads(), 3);

    sender.setHeldModifiers(keys::flagOption);
    std::vector<MemoryKeySender::Sent> hooked;
    sender.setOnSend([&](const MemoryKeySender::Sent& s) { hooked.push_back(s); });
    sender.sendShortcut(keys::kV, keys::flagControl);
    const MemoryKeySender::Sent expected{keys::kV, keys::flagControl, keys::flagOption};
    EXPECT_EQ(sender.sent(), std::vector<MemoryKeySender::Sent>{expected});
    EXPECT_EQ(hooked, std::vector<MemoryKeySender::Sent>{expected});

    sender.failNextSend(KeySenderFailure::sendFailed);
    EXPECT_THROW(sender.sendShortcut(keys::kV, keys::flagControl), KeySenderError);
    EXPECT_NO_THROW(sender.sendShortcut(keys::kV, keys::flagControl));
    EXPECT_EQ(sender.sent().size(), 2u);
}
