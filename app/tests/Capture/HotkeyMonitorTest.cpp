#include "app/Capture/HotkeyMonitor.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/MemoryKeys.hpp"

#include <gtest/gtest.h>

using namespace wendlow;
using platform::KeyDisposition;
namespace keys = platform::keys;

namespace {

constexpr auto pass = KeyDisposition::pass;
constexpr auto swallow = KeyDisposition::swallow;

class FailingTap : public platform::KeyTap {
public:
    void start(Handler) override { throw platform::KeyTapError(platform::KeyTapFailure::noDisplay); }
    void stop() override {}
    bool isRunning() const override { return false; }
    void setSwallowed(const std::vector<platform::KeyCombo>&) override {}
};

class MonitorTest : public ::testing::Test {
protected:
    std::unique_ptr<HotkeyMonitor> make(std::shared_ptr<platform::KeyTap> tap,
                                        std::shared_ptr<platform::KeyTap> fallback = nullptr) {
        HotkeyMonitor::Backends b;
        b.tap = std::move(tap);
        b.fallback = std::move(fallback);
        b.mainQueue = &main;
        auto m = std::make_unique<HotkeyMonitor>(std::move(b));
        m->onPress = [this] { events.push_back("press"); };
        m->onRelease = [this] { events.push_back("release"); };
        m->onEscape = [this] { events.push_back("escape"); };
        m->onChord = [this] { events.push_back("chord"); };
        return m;
    }
    void useShortcut(const Shortcut& s) {
        platform::Defaults::standard().set(Prefs::Key::trigger, "custom");
        Shortcut::setStored(s);
    }
    // The callbacks reported since the last call.
    std::vector<std::string> taken() {
        main.drain();
        return std::exchange(events, {});
    }

    test::TestEnvironment env;
    platform::ManualMainQueue main;
    std::shared_ptr<platform::MemoryKeyTap> tap = std::make_shared<platform::MemoryKeyTap>();
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(MonitorTest, TheGlobeKeyGoesDownAndUpWithTheFunctionFlagAndAlwaysPasses) {
    auto m = make(tap);
    m->start();
    EXPECT_TRUE(m->tapInstalled());
    EXPECT_EQ(m->shared().shortcut, Shortcut::globe());
    EXPECT_EQ(tap->flagsChanged(keys::kFunction, keys::flagFunction), pass);
    EXPECT_EQ(taken(), (Events{"press"}));
    EXPECT_EQ(tap->flagsChanged(keys::kFunction, 0), pass);
    EXPECT_EQ(taken(), (Events{"release"}));
    EXPECT_EQ(tap->delivered().size(), 2u);
    EXPECT_TRUE(tap->swallowed().empty());  // modifier keys are never kept from the application
    // Callbacks run on the main queue, not in the tap's handler.
    tap->flagsChanged(keys::kFunction, keys::flagFunction);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(taken(), (Events{"press"}));
}

TEST_F(MonitorTest, TypingWhileTheGlobeKeyIsHeldIsAChordAndEscapeIsNot) {
    auto m = make(tap);
    m->start();
    tap->flagsChanged(keys::kFunction, keys::flagFunction);
    EXPECT_EQ(tap->keyDown(keys::kEscape, keys::flagFunction), pass);  // not active: passes, no chord
    EXPECT_EQ(taken(), (Events{"press"}));
    EXPECT_EQ(tap->keyDown(keys::kA, keys::flagFunction), pass);
    EXPECT_EQ(taken(), (Events{"chord"}));
    EXPECT_FALSE(m->shared().isDown);
    // The chord ended the hold: releasing the key reports nothing.
    tap->flagsChanged(keys::kFunction, 0);
    EXPECT_EQ(taken(), Events{});
    EXPECT_EQ(tap->delivered().back(), (platform::KeyEvent{platform::KeyEventType::flagsChanged, keys::kFunction, 0}));
}

TEST_F(MonitorTest, EscapeIsSwallowedAndReportedOnlyDuringADictationAndNotWhilePaused) {
    auto m = make(tap);
    m->start();
    EXPECT_EQ(tap->keyDown(keys::kEscape), pass);
    EXPECT_EQ(taken(), Events{});
    m->setActive(true);
    EXPECT_EQ(tap->swallowed(), (std::vector<platform::KeyCombo>{{keys::kEscape, 0, true}}));
    EXPECT_EQ(tap->keyDown(keys::kEscape, keys::flagShift), swallow);
    EXPECT_EQ(taken(), (Events{"escape"}));
    m->setPaused(true);
    EXPECT_TRUE(tap->swallowed().empty());
    EXPECT_EQ(tap->keyDown(keys::kEscape), pass);
    EXPECT_EQ(taken(), Events{});
    m->setPaused(false);
    m->setActive(false);
    EXPECT_TRUE(tap->swallowed().empty());
}

TEST_F(MonitorTest, AKeyTriggerNeedsExactlyItsModifiersAndSwallowsItsRepeatsAndRelease) {
    useShortcut(Shortcut{keys::kSpace, Shortcut::option, false});
    auto m = make(tap);
    m->start();
    EXPECT_EQ(tap->swallowed(), (std::vector<platform::KeyCombo>{{keys::kSpace, Shortcut::option, false}}));
    struct Step {
        platform::KeyEvent event;
        KeyDisposition disposition;
        Events reported;
    };
    using platform::KeyEventType;
    const std::vector<Step> steps{
        {{KeyEventType::keyUp, keys::kSpace, keys::flagOption}, pass, {}},  // no press seen
        {{KeyEventType::keyDown, keys::kSpace, keys::flagOption | keys::flagShift}, pass, {}},
        {{KeyEventType::keyDown, keys::kSpace, 0}, pass, {}},
        {{KeyEventType::keyDown, keys::kSpace, keys::flagOption | keys::flagCapsLock}, swallow, {"press"}},
        {{KeyEventType::keyDown, keys::kSpace, keys::flagOption, true}, swallow, {}},
        {{KeyEventType::keyDown, keys::kSpace, keys::flagOption, true}, swallow, {}},
        {{KeyEventType::keyDown, keys::kA, keys::flagOption}, pass, {}},  // not a chord for a key trigger
        {{KeyEventType::keyUp, keys::kSpace, 0}, swallow, {"release"}},   // modifiers not compared
        {{KeyEventType::keyUp, keys::kSpace, 0}, pass, {}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(tap->inject(steps[i].event), steps[i].disposition) << i;
        EXPECT_EQ(taken(), steps[i].reported) << i;
    }
}

TEST_F(MonitorTest, ALoneModifierTriggerWithAnotherModifierGoesDownInEitherOrder) {
    useShortcut(Shortcut{keys::kRightOption, Shortcut::shift, true});
    auto m = make(tap);
    m->start();
    EXPECT_TRUE(tap->swallowed().empty());
    const auto both = keys::flagOption | keys::flagShift;
    // Right Option first, then Shift; release Shift.
    tap->flagsChanged(keys::kRightOption, keys::flagOption);
    EXPECT_EQ(taken(), Events{});
    tap->flagsChanged(keys::kShift, both);
    EXPECT_EQ(taken(), (Events{"press"}));
    tap->flagsChanged(keys::kShift, keys::flagOption);
    EXPECT_EQ(taken(), (Events{"release"}));
    tap->flagsChanged(keys::kRightOption, 0);
    EXPECT_EQ(taken(), Events{});
    // Shift first, then Right Option; release Right Option.
    tap->flagsChanged(keys::kRightShift, keys::flagShift);
    EXPECT_EQ(taken(), Events{});
    tap->flagsChanged(keys::kRightOption, both);
    EXPECT_EQ(taken(), (Events{"press"}));
    // A modifier the trigger does not need changes nothing, Caps Lock neither.
    tap->flagsChanged(keys::kControl, both | keys::flagControl);
    tap->flagsChanged(keys::kCapsLock, both | keys::flagControl | keys::flagCapsLock);
    EXPECT_EQ(taken(), Events{});
    tap->flagsChanged(keys::kRightOption, keys::flagShift);
    EXPECT_EQ(taken(), (Events{"release"}));
    // Typing while it is held is a chord; a modifier key is not.
    tap->flagsChanged(keys::kRightOption, both);
    tap->keyDown(keys::kCommand, both);
    EXPECT_EQ(taken(), (Events{"press"}));
    tap->keyDown(keys::kD, both);
    EXPECT_EQ(taken(), (Events{"chord"}));
}

TEST_F(MonitorTest, WithBothOptionKeysHeldReleasingTheTriggerSideAloneDoesNotRelease) {
    useShortcut(Shortcut{keys::kRightOption, 0, true});
    auto m = make(tap);
    m->start();
    tap->flagsChanged(keys::kOption, keys::flagOption);
    tap->flagsChanged(keys::kRightOption, keys::flagOption);
    EXPECT_EQ(taken(), (Events{"press"}));
    tap->flagsChanged(keys::kRightOption, keys::flagOption);  // left still holds the flag
    EXPECT_EQ(taken(), Events{});
    tap->flagsChanged(keys::kOption, 0);  // not the trigger's key and not a required modifier
    EXPECT_EQ(taken(), Events{});
    tap->flagsChanged(keys::kRightOption, 0);
    EXPECT_EQ(taken(), (Events{"release"}));
}

TEST_F(MonitorTest, WhilePausedEverythingPassesUnreported) {
    useShortcut(Shortcut{keys::kF5, 0, false});
    auto m = make(tap);
    m->start();
    m->setActive(true);
    tap->keyDown(keys::kF5);
    EXPECT_EQ(taken(), (Events{"press"}));
    m->setPaused(true);
    EXPECT_FALSE(m->shared().isDown);
    EXPECT_TRUE(tap->swallowed().empty());
    tap->clearDelivered();
    const std::vector<platform::KeyEvent> all{
        {platform::KeyEventType::keyUp, keys::kF5, 0},
        {platform::KeyEventType::keyDown, keys::kF5, 0},
        {platform::KeyEventType::keyDown, keys::kEscape, 0},
        {platform::KeyEventType::flagsChanged, keys::kFunction, keys::flagFunction},
        {platform::KeyEventType::keyUp, keys::kF5, 0},
    };
    for (const auto& e : all) EXPECT_EQ(tap->inject(e), pass);
    EXPECT_EQ(tap->delivered(), all);
    EXPECT_EQ(taken(), Events{});
    // A restart keeps the pause.
    m->start();
    EXPECT_TRUE(m->shared().paused);
    EXPECT_EQ(tap->inject(all[1]), pass);
    EXPECT_EQ(taken(), Events{});
}

TEST_F(MonitorTest, ARestartForgetsAHeldTrigger) {
    useShortcut(Shortcut{keys::kSpace, Shortcut::control, false});
    auto m = make(tap);
    m->start();
    tap->keyDown(keys::kSpace, keys::flagControl);
    EXPECT_EQ(taken(), (Events{"press"}));
    m->start();
    EXPECT_EQ(tap->startCount(), 2);
    EXPECT_EQ(tap->keyUp(keys::kSpace, keys::flagControl), pass);
    EXPECT_EQ(taken(), Events{});
    // The same for the Globe key.
    Shortcut::setStored(std::nullopt);
    m->start();
    tap->flagsChanged(keys::kFunction, keys::flagFunction);
    EXPECT_EQ(taken(), (Events{"press"}));
    m->start();
    tap->flagsChanged(keys::kFunction, 0);
    EXPECT_EQ(taken(), Events{});
}

TEST_F(MonitorTest, TheTriggerPreferenceAndStoredShortcutChooseTheTrigger) {
    const Shortcut custom{keys::kSpace, Shortcut::option, false};
    Shortcut::setStored(custom);
    auto m = make(tap);
    m->start();  // "trigger" is still "fn"
    EXPECT_EQ(m->shared().shortcut, Shortcut::globe());
    platform::Defaults::standard().set(Prefs::Key::trigger, "custom");
    m->start();
    EXPECT_EQ(m->shared().shortcut, custom);
    Shortcut::setStored(std::nullopt);  // custom without a shortcut: the Globe key
    m->start();
    EXPECT_EQ(m->shared().shortcut, Shortcut::globe());
}

TEST_F(MonitorTest, StopRemovesTheTapAndNoCallbackComesAfterTheMonitorIsGone) {
    auto m = make(tap);
    m->start();
    m->stop();
    EXPECT_FALSE(tap->isRunning());
    EXPECT_FALSE(m->tapInstalled());
    m->start();
    tap->flagsChanged(keys::kFunction, keys::flagFunction);
    m.reset();
    EXPECT_FALSE(tap->isRunning());
    EXPECT_EQ(taken(), Events{});
}

TEST_F(MonitorTest, WithoutATapTheFallbackObservesButCannotSwallow) {
    useShortcut(Shortcut{keys::kSpace, Shortcut::option, false});
    auto fallback = std::make_shared<platform::MemoryKeyTap>();
    auto m = make(std::make_shared<FailingTap>(), fallback);
    m->start();
    EXPECT_FALSE(m->tapInstalled());
    EXPECT_TRUE(m->fallbackInstalled());
    m->setActive(true);
    m->setPaused(true);
    // The fallback reports a key trigger and Escape even while paused; everything passes.
    EXPECT_EQ(fallback->keyDown(keys::kSpace, keys::flagOption), pass);
    EXPECT_EQ(fallback->keyDown(keys::kSpace, keys::flagOption, true), pass);
    EXPECT_EQ(fallback->keyUp(keys::kSpace, keys::flagOption), pass);
    EXPECT_EQ(fallback->keyDown(keys::kEscape), pass);
    EXPECT_EQ(taken(), (Events{"press", "release", "escape"}));
    EXPECT_EQ(fallback->delivered().size(), 4u);
}

TEST_F(MonitorTest, TheFallbackFollowsALoneModifierTriggerWithoutChords) {
    auto fallback = std::make_shared<platform::MemoryKeyTap>();
    auto m = make(std::make_shared<FailingTap>(), fallback);
    m->start();
    fallback->flagsChanged(keys::kFunction, keys::flagFunction);
    fallback->keyDown(keys::kA, keys::flagFunction);
    fallback->flagsChanged(keys::kFunction, 0);
    EXPECT_EQ(taken(), (Events{"press", "release"}));
}

TEST(HotkeyMonitorPause, ThePauseNotificationCountsOnlyABoolTrue) {
    EXPECT_TRUE(HotkeyMonitor::pauseValue(std::any(true)));
    EXPECT_FALSE(HotkeyMonitor::pauseValue(std::any(false)));
    EXPECT_FALSE(HotkeyMonitor::pauseValue(std::any(1)));
    EXPECT_FALSE(HotkeyMonitor::pauseValue(std::any()));
}

TEST_F(MonitorTest, ATriggerAnotherApplicationHoldsIsReportedClearly) {
    const Shortcut custom{keys::kSpace, Shortcut::control, false};
    tap->markTaken({keys::kSpace, Shortcut::control, false});
    useShortcut(custom);
    auto m = make(tap);
    m->start();
    ASSERT_TRUE(m->grabError().has_value());
    EXPECT_NE(m->grabError()->find(platform::describeKeyCombo({keys::kSpace, Shortcut::control, false})),
              std::string::npos);
    // The monitor still reports the trigger it sees.
    tap->keyDown(keys::kSpace, keys::flagControl);
    EXPECT_EQ(taken(), (Events{"press"}));
    // Another trigger that is free clears the error.
    Shortcut::setStored(Shortcut{keys::kF5, 0, false});
    m->start();
    EXPECT_EQ(m->grabError(), std::nullopt);
}
