#include "app/UI/ShortcutRecorderModel.hpp"

#include "app/Support/Notifications.hpp"
#include "app/Support/Prefs.hpp"
#include "TestEnvironment.hpp"
#include "platform/Defaults.hpp"
#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/MemoryKeys.hpp"

#include <gtest/gtest.h>

using namespace wendlow;
namespace keys = platform::keys;
using platform::KeyEvent;
using platform::KeyEventType;

namespace {

KeyEvent down(std::uint16_t code, std::uint64_t flags = 0) { return {KeyEventType::keyDown, code, flags, false}; }
KeyEvent flags(std::uint16_t code, std::uint64_t f) { return {KeyEventType::flagsChanged, code, f, false}; }

class ShortcutRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        subs.push_back(center.addObserver(wendlowPauseHotkey, [this](const platform::Notification& n) {
            const bool* b = std::any_cast<bool>(&n.object);
            pauses.push_back(b && *b);
        }));
        subs.push_back(center.addObserver(wendlowTriggerChanged, [this](const platform::Notification&) { ++triggerPosts; }));
    }
    std::unique_ptr<ShortcutRecorderModel> make() {
        auto r = std::make_unique<ShortcutRecorderModel>(
            [this] {
                auto tap = std::make_unique<platform::MemoryKeyTap>();
                lastTap = tap.get();
                return tap;
            },
            [this] { ++beeps; }, &main, &center);
        return r;
    }

    test::TestEnvironment env;
    platform::ManualMainQueue main;
    platform::NotificationCenter center{&main};
    std::vector<platform::Subscription> subs;
    std::vector<bool> pauses;
    int triggerPosts = 0;
    int beeps = 0;
    platform::MemoryKeyTap* lastTap = nullptr;
};

TEST_F(ShortcutRecorderTest, KeysWithModifiersAndFunctionKeysAlone) {
    struct Case {
        KeyEvent event;
        std::optional<Shortcut> recorded;  // none: refused with a beep
    };
    const Case cases[] = {
        {down(keys::kA), std::nullopt},
        {down(keys::kA, keys::flagCommand), Shortcut{keys::kA, keys::flagCommand, false}},
        {down(105), Shortcut{105, 0, false}},  // F13
        {down(90), Shortcut{90, 0, false}},    // F20
        {down(107), Shortcut{107, 0, false}},  // F14
        {down(113), Shortcut{113, 0, false}},  // F15
        {down(106), Shortcut{106, 0, false}},  // F16
        {down(64), Shortcut{64, 0, false}},    // F17
        {down(79), Shortcut{79, 0, false}},    // F18
        {down(80), Shortcut{80, 0, false}},    // F19
        {down(keys::kF12), std::nullopt},
        {down(keys::kF5), std::nullopt},       // F1 to F12 alone are refused
        {down(keys::kF5, keys::flagShift), Shortcut{keys::kF5, keys::flagShift, false}},
        {down(keys::kSpace, keys::flagFunction), Shortcut{keys::kSpace, keys::flagFunction, false}},
        // Caps Lock and flags outside the mask are dropped.
        {down(keys::kSpace, keys::flagOption | keys::flagCapsLock | 0x100), Shortcut{keys::kSpace, keys::flagOption, false}},
        {down(keys::kA, keys::flagCapsLock), std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = make();
        r->start();
        beeps = 0;
        EXPECT_TRUE(r->handle(c.event));
        if (c.recorded) {
            EXPECT_FALSE(r->recording());
            EXPECT_EQ(r->current(), c.recorded);
            EXPECT_EQ(Shortcut::stored(), c.recorded);
            EXPECT_EQ(beeps, 0);
        } else {
            EXPECT_TRUE(r->recording());
            EXPECT_EQ(beeps, 1);
        }
        r->stop();
    }
}

TEST_F(ShortcutRecorderTest, LoneModifiersAndModifierChords) {
    struct Case {
        std::vector<KeyEvent> events;
        std::optional<Shortcut> recorded;
    };
    const std::uint64_t ctl = keys::flagControl, opt = keys::flagOption, sh = keys::flagShift;
    const Case cases[] = {
        // Fn pressed and released alone.
        {{flags(keys::kFunction, keys::flagFunction), flags(keys::kFunction, 0)}, Shortcut{63, 0, true}},
        // Control, then Option, release Control: Option is the key, with Control.
        {{flags(keys::kControl, ctl), flags(keys::kOption, ctl | opt), flags(keys::kControl, opt)},
         Shortcut{keys::kOption, ctl, true}},
        // The same, releasing Option first.
        {{flags(keys::kControl, ctl), flags(keys::kOption, ctl | opt), flags(keys::kOption, ctl)},
         Shortcut{keys::kOption, ctl, true}},
        // Shift, then right Shift: the first release changes nothing, the second records right Shift.
        {{flags(keys::kShift, sh), flags(keys::kRightShift, sh), flags(keys::kShift, sh), flags(keys::kRightShift, 0)},
         Shortcut{keys::kRightShift, sh, true}},
        // Right Command alone.
        {{flags(keys::kRightCommand, keys::flagCommand), flags(keys::kRightCommand, 0)},
         Shortcut{keys::kRightCommand, 0, true}},
        // A modifier held before recording started records nothing.
        {{flags(keys::kOption, 0)}, std::nullopt},
        // Caps Lock is swallowed and ignored.
        {{flags(keys::kCapsLock, keys::flagCapsLock), flags(keys::kCapsLock, 0)}, std::nullopt},
    };
    for (const auto& c : cases) {
        Shortcut::setStored(std::nullopt);
        auto r = make();
        r->start();
        for (const auto& e : c.events) EXPECT_TRUE(r->handle(e));
        EXPECT_EQ(r->current(), c.recorded);
        EXPECT_EQ(r->recording(), !c.recorded.has_value());
        EXPECT_EQ(Shortcut::stored(), c.recorded);
        r->stop();
    }
}

// Both Alt keys down, the right one let go: the button and every other place read the key the
// user holds, "Right Alt", as for Right Alt alone; another modifier beside it stays named.
TEST_F(ShortcutRecorderTest, ASecondKeyOfTheSameModifierReadsAsTheKeyAlone) {
    const std::uint64_t opt = keys::flagOption, sh = keys::flagShift;
    const std::pair<std::vector<KeyEvent>, const char*> cases[] = {
        {{flags(keys::kRightOption, opt), flags(keys::kRightOption, 0)}, "Right Alt"},
        // Left Alt goes up while Right Alt still holds the flag; Right Alt's release records.
        {{flags(keys::kOption, opt), flags(keys::kRightOption, opt), flags(keys::kOption, opt),
          flags(keys::kRightOption, 0)},
         "Right Alt"},
        {{flags(keys::kShift, sh), flags(keys::kRightOption, sh | opt), flags(keys::kRightOption, sh)},
         "Shift + Right Alt"},
    };
    for (const auto& [events, label] : cases) {
        auto r = make();
        r->start();
        for (const auto& e : events) r->handle(e);
        EXPECT_EQ(r->label(), label);
        ASSERT_TRUE(Shortcut::stored());
        EXPECT_EQ(Shortcut::stored()->description(), label);
    }
}

TEST_F(ShortcutRecorderTest, EscapeKeepsTheOldShortcutAndPausesTheTriggerWhileRecording) {
    const Shortcut old{keys::kSpace, keys::flagOption, false};
    Shortcut::setStored(old);
    main.drain();
    triggerPosts = 0;
    auto r = make();
    EXPECT_EQ(r->current(), old);
    EXPECT_EQ(r->label(), "Alt+Space");
    EXPECT_TRUE(r->labelBold());
    r->press();
    EXPECT_TRUE(r->recording());
    EXPECT_FALSE(r->clearVisible());
    EXPECT_EQ(r->label(), "Press a key or hold a modifier\u2026");
    EXPECT_TRUE(r->handle(down(keys::kEscape)));
    EXPECT_FALSE(r->recording());
    EXPECT_EQ(r->current(), old);
    EXPECT_EQ(Shortcut::stored(), old);
    main.drain();
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(triggerPosts, 0);
    // Not recording: events pass.
    EXPECT_FALSE(r->handle(down(keys::kA, keys::flagCommand)));
    // The record button while recording stops without a change.
    r->press();
    r->press();
    EXPECT_EQ(r->current(), old);
    main.drain();
    EXPECT_EQ(pauses, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ShortcutRecorderTest, RecordsThroughTheKeyTap) {
    auto r = make();
    r->start();
    ASSERT_NE(lastTap, nullptr);
    EXPECT_TRUE(lastTap->isRunning());
    EXPECT_EQ(lastTap->keyDown(keys::kA), platform::KeyDisposition::swallow);
    main.drain();
    EXPECT_EQ(beeps, 1);
    lastTap->keyDown(keys::kR, keys::flagCommand | keys::flagShift);
    main.drain();
    EXPECT_EQ(r->current(), (Shortcut{keys::kR, keys::flagCommand | keys::flagShift, false}));
    EXPECT_FALSE(r->recording());
    EXPECT_EQ(Shortcut::stored(), r->current());
}

// Key releases reach the focused application; a key taken just before the recorder went away
// is dropped with it.
TEST_F(ShortcutRecorderTest, ReleasesPassAndAKeyQueuedWhenTheRecorderGoesIsDropped) {
    Shortcut::setStored(std::nullopt);
    auto r = make();
    r->start();
    ASSERT_NE(lastTap, nullptr);
    EXPECT_EQ(lastTap->keyUp(keys::kA), platform::KeyDisposition::pass);
    EXPECT_EQ(lastTap->keyDown(keys::kR, keys::flagCommand), platform::KeyDisposition::swallow);
    r.reset();
    main.drain();
    EXPECT_EQ(Shortcut::stored(), std::nullopt);
}

TEST_F(ShortcutRecorderTest, ClearRemovesTheShortcutAndPostsTheChange) {
    Shortcut::setStored(Shortcut{keys::kRightOption, 0, true});
    main.drain();
    triggerPosts = 0;
    auto r = make();
    EXPECT_TRUE(r->clearVisible());
    r->clear();
    main.drain();
    EXPECT_EQ(triggerPosts, 1);
    EXPECT_FALSE(platform::Defaults::standard().storedObject(Prefs::Key::customShortcut));
    EXPECT_EQ(r->label(), "Record shortcut");
    EXPECT_FALSE(r->labelBold());
    EXPECT_FALSE(r->clearVisible());
}

}  // namespace
