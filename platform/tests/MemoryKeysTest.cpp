#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/MemoryKeys.hpp"
#include "platform/Keys/KeysymMap.hpp"

#include <gtest/gtest.h>

#include <X11/X.h>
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
