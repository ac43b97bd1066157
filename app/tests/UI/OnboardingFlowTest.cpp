#include "app/UI/OnboardingFlow.hpp"
#include "app/UI/OnboardingProgress.hpp"

#include "app/Capture/Shortcut.hpp"
#include "app/Support/Notifications.hpp"
#include "app/Support/Prefs.hpp"
#include "TestEnvironment.hpp"
#include "platform/Defaults.hpp"

#include "app/Capture/Shortcut.hpp"
#include "platform/Keys/KeyboardLayout.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace wendlow;

namespace {

struct FakePermissions {
    MicAccess mic = MicAccess::undetermined;
    MicAccess afterRequest = MicAccess::granted;
    bool trusted = false;
    int requests = 0;
    int prompts = 0;
    int relaunches = 0;
    std::vector<std::string> opened;

    OnboardingServices services() {
        return {[this] { return mic; },
                [this] {
                    ++requests;
                    if (mic == MicAccess::undetermined) mic = afterRequest;
                },
                [this] { return trusted; },
                [this] { ++prompts; },
                [this](const std::string& link) { opened.push_back(link); },
                [this] { ++relaunches; }};
    }
};

class OnboardingFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Shortcut::setKeyboardLayout(layout);
        for (const char* name : {wendlowTriggerChanged, wendlowArmHotkey, wendlowRetryWarm, wendlowOnboardingDone})
            subs.push_back(center.addObserver(name, [this](const platform::Notification& n) { ++posted[n.name]; }));
    }

    std::unique_ptr<OnboardingFlow> make(bool revisiting = false) {
        auto flow = std::make_unique<OnboardingFlow>(state, revisiting, perms.services(), clock, &main, &center);
        return flow;
    }
    // Moves time in small steps, running the main queue after each, as the event loop would.
    void run(double seconds) {
        const int steps = static_cast<int>(seconds * 100 + 0.5);
        for (int i = 0; i < steps; ++i) {
            clock->advance(platform::milliseconds(10));
            main.drain();
        }
    }
    int count(const char* name) { return posted[name]; }
    void TearDown() override { Shortcut::setKeyboardLayout(nullptr); }

    test::TestEnvironment env;
    platform::ManualMainQueue main;
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::NotificationCenter center{&main};
    AppState state{&main};
    FakePermissions perms;
    std::map<std::string, int> posted;
    std::vector<platform::Subscription> subs;
    // A keyboard map with every key, the Globe/Fn key among them, unless a test removes one.
    std::shared_ptr<platform::MemoryKeyboardLayout> layout = std::make_shared<platform::MemoryKeyboardLayout>();
};

TEST_F(OnboardingFlowTest, NewUserIsWalkedThroughTheFiveSteps) {
    auto flow = make();
    flow->startPolling();
    main.drain();

    // Microphone: Continue waits for the authorisation.
    EXPECT_EQ(flow->step(), 0);
    EXPECT_EQ(flow->card().title, "Microphone");
    EXPECT_EQ(flow->card().action, "Allow microphone");
    EXPECT_FALSE(flow->canContinue());
    flow->pressContinue();
    EXPECT_EQ(flow->step(), 0);
    run(0.1);
    flow->pressAction();
    EXPECT_EQ(perms.requests, 1);
    EXPECT_TRUE(flow->card().done);  // the badge turns green at once
    EXPECT_EQ(flow->step(), 0);
    // The next round (0.6 s after the first) sees it and moves on 0.45 s later.
    run(0.9);
    EXPECT_EQ(flow->step(), 0);
    run(0.1);
    EXPECT_EQ(flow->step(), 1);

    // Accessibility: the hint changes to the troubleshooting text past 8 s without trust.
    EXPECT_FALSE(flow->canContinue());
    EXPECT_EQ(flow->card().secondary, std::nullopt);
    flow->pressAction();
    EXPECT_EQ(perms.prompts, 1);
    ASSERT_EQ(perms.opened.size(), 1u);
    EXPECT_EQ(perms.opened[0], OnboardingFlow::accessibilityPane);
    EXPECT_EQ(flow->card().secondary, "Relaunch Wendlow");
    EXPECT_TRUE(flow->card().text.starts_with("Needed to notice the key you hold"));
    int changes = 0;
    flow->onChange = [&] { ++changes; };
    // Rounds that find nothing new redraw nothing; the first round past 8 s redraws the card.
    run(7.9);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(flow->card().text.starts_with("Needed to notice the key you hold"));
    run(0.7);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(flow->card().text.starts_with("Turn on Wendlow in the Accessibility list that just opened."));
    flow->pressSecondary();
    EXPECT_EQ(perms.relaunches, 1);
    perms.trusted = true;
    run(1.1);
    EXPECT_EQ(flow->step(), 2);
    EXPECT_EQ(flow->doneFlags()[1], true);

    // Shortcut: always allowed; each trigger change is posted once.
    EXPECT_TRUE(flow->canContinue());
    // No desktop here has a Globe-key setting to point at: no instruction about one, no button.
    EXPECT_EQ(flow->card().secondary, std::nullopt);
    EXPECT_EQ(flow->card().text.find("Keyboard settings"), std::string::npos);
    EXPECT_EQ(flow->card().text.find("Do Nothing"), std::string::npos);
    EXPECT_FALSE(flow->showsRecorder());
    flow->setTrigger("custom");
    flow->setTrigger("custom");
    main.drain();
    EXPECT_EQ(count(wendlowTriggerChanged), 1);
    EXPECT_TRUE(flow->showsRecorder());
    EXPECT_EQ(flow->card().secondary, std::nullopt);
    EXPECT_TRUE(flow->card().text.starts_with("Press what you want to hold"));
    EXPECT_FALSE(flow->doneFlags()[2]);
    flow->pressContinue();
    EXPECT_EQ(flow->step(), 3);

    // Speech model: progress as the formula gives, Continue only when ready.
    state.warm = WarmProgress{WarmProgress::Phase::downloading, 0.5};
    main.drain();
    ASSERT_TRUE(flow->card().progress);
    EXPECT_EQ(ModelProgress::percentText(*flow->card().progress), "35%");
    EXPECT_EQ(ModelProgress::detail(*flow->card().progress), "225 of about 450 MB");
    EXPECT_FALSE(flow->canContinue());
    flow->pressContinue();
    EXPECT_EQ(flow->step(), 3);
    state.warmError = std::string("The download stopped.");
    main.drain();
    EXPECT_EQ(flow->card().text, "The download stopped.");
    EXPECT_FALSE(flow->card().progress);
    EXPECT_EQ(flow->card().action, "Retry");
    flow->pressAction();
    main.drain();
    EXPECT_EQ(count(wendlowRetryWarm), 1);
    state.warmError = std::nullopt;
    state.warm = WarmProgress{WarmProgress::Phase::ready, 1};
    main.drain();
    EXPECT_TRUE(flow->canContinue());
    EXPECT_FALSE(flow->card().progress);
    EXPECT_TRUE(flow->card().text.starts_with("Ready."));
    flow->pressContinue();
    main.drain();
    EXPECT_EQ(flow->step(), 4);
    EXPECT_EQ(count(wendlowArmHotkey), 1);

    // Try it: Skip on Escape until the box gets text; then Done on Return.
    EXPECT_EQ(flow->footer().primary, "Skip");
    EXPECT_EQ(flow->footer().key, OnboardingFlow::FooterKey::escapeKey);
    EXPECT_FALSE(flow->footer().prominent);
    EXPECT_EQ(flow->card().title, "Say something");
    // Custom trigger with no stored shortcut still reads the globe.
    EXPECT_EQ(flow->card().text, "Click the box below, hold \U0001F310, say a sentence, and let go.");
    flow->setTryText(" \t ");
    EXPECT_FALSE(flow->tried());
    flow->setTryText("\n");
    EXPECT_TRUE(flow->tried());
    EXPECT_EQ(flow->card().title, "That's it");
    EXPECT_TRUE(flow->card().done);
    EXPECT_EQ(flow->footer().primary, "Done");
    EXPECT_TRUE(flow->footer().prominent);
    EXPECT_EQ(flow->footer().key, OnboardingFlow::FooterKey::returnKey);
    flow->pressFinish();
    main.drain();
    EXPECT_EQ(count(wendlowOnboardingDone), 1);
}

TEST_F(OnboardingFlowTest, WithoutAWayToReadTheTrustAccessibilityIsNotDone) {
    auto services = perms.services();
    services.accessibilityTrusted = nullptr;
    OnboardingFlow flow(state, false, services, clock, &main, &center);
    main.drain();
    EXPECT_FALSE(flow.doneFlags()[1]);
}

TEST_F(OnboardingFlowTest, BothPermissionsPresentMoveOnAtThePollTimes) {
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    auto flow = make(true);
    flow->startPolling();
    main.drain();
    run(0.44);
    EXPECT_EQ(flow->step(), 0);
    run(0.02);
    EXPECT_EQ(flow->step(), 1);
    // 0.6 s of sleep and 0.45 s of pause.
    run(1.02);
    EXPECT_EQ(flow->step(), 1);
    run(0.04);
    EXPECT_EQ(flow->step(), 2);
    // Back to Accessibility while trusted: forward again within about a second.
    flow->pressBack();
    EXPECT_EQ(flow->step(), 1);
    run(1.1);
    EXPECT_EQ(flow->step(), 2);
    // The keyboard has the Globe key, so the default shortcut is chosen and Shortcut is done;
    // revisiting reads "Done" before trying.
    EXPECT_TRUE(flow->doneFlags()[2]);
    flow->pressContinue();
    state.warm = WarmProgress{WarmProgress::Phase::ready, 1};
    main.drain();
    flow->pressContinue();
    EXPECT_EQ(flow->footer().primary, "Done");
    EXPECT_FALSE(flow->footer().prominent);
}

// A PC keyboard map without the Globe/Fn key: the shortcut step says so and offers to record
// a shortcut instead; a keyboard that has the key keeps the default.
TEST_F(OnboardingFlowTest, AKeyboardWithoutTheGlobeKeyIsToldToChooseAShortcut) {
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    layout->remove(Shortcut::globe().keyCode);
    auto flow = make(true);
    flow->startPolling();
    run(2.2);
    ASSERT_EQ(flow->step(), 2);
    EXPECT_EQ(flow->card().text, Shortcut::noGlobeKeyText);
    EXPECT_EQ(flow->card().secondary, "Choose a shortcut");
    EXPECT_FALSE(flow->showsRecorder());
    flow->pressSecondary();
    main.drain();
    EXPECT_EQ(count(wendlowTriggerChanged), 1);
    EXPECT_TRUE(flow->showsRecorder());
    EXPECT_TRUE(flow->card().text.starts_with("Press what you want to hold"));
}

// The Shortcut step is left only with something the keyboard can hold: the Globe/Fn key where
// it has one, else a recorded custom shortcut chosen as the trigger.
TEST_F(OnboardingFlowTest, TheShortcutStepIsLeftOnlyWithAKeyTheKeyboardHas) {
    struct Case {
        bool globe;
        const char* trigger;
        bool stored;
        bool leaves;
    };
    const Case cases[] = {
        {true, "fn", false, true},      {true, "custom", false, true}, {true, "custom", true, true},
        {false, "fn", false, false},    {false, "custom", false, false}, {false, "custom", true, true},
        {false, "fn", true, false},
    };
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.globe ? "Globe key, " : "no Globe key, ") + c.trigger + (c.stored ? ", stored" : ""));
        layout = std::make_shared<platform::MemoryKeyboardLayout>();
        if (!c.globe) layout->remove(Shortcut::globe().keyCode);
        Shortcut::setKeyboardLayout(layout);
        platform::Defaults::standard().set(Prefs::Key::trigger, std::string(c.trigger));
        Shortcut::setStored(c.stored ? std::optional(Shortcut{61, 0, true}) : std::nullopt);
        auto flow = make(true);
        flow->pressContinue();
        flow->pressContinue();
        ASSERT_EQ(flow->step(), 2);
        EXPECT_EQ(flow->canContinue(), c.leaves);
        EXPECT_EQ(flow->footer().enabled, c.leaves);
        flow->pressContinue();
        EXPECT_EQ(flow->step(), c.leaves ? 3 : 2);
    }
}

// Recording a shortcut on the Shortcut step (the recorder stores it itself) redraws the window,
// whose Continue then becomes available.
TEST_F(OnboardingFlowTest, RecordingAShortcutLetsTheShortcutStepBeLeft) {
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    layout->remove(Shortcut::globe().keyCode);
    auto flow = make();
    flow->pressContinue();
    flow->pressContinue();
    flow->setTrigger("custom");
    ASSERT_EQ(flow->step(), 2);
    EXPECT_FALSE(flow->footer().enabled);
    int changes = 0;
    flow->onChange = [&] { ++changes; };
    // Changes are announced on the main queue, where the window redraws: wait for the redraw.
    auto awaitChange = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (changes == 0 && std::chrono::steady_clock::now() < until) main.drainWaiting(std::chrono::milliseconds(50));
    };
    awaitChange();  // the announcement of the trigger chosen above
    main.drain();
    changes = 0;
    Shortcut::setStored(Shortcut{61, 0, true});
    awaitChange();
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(flow->footer().enabled);
    changes = 0;
    platform::Defaults::standard().remove(Prefs::Key::customShortcut);
    awaitChange();
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(flow->footer().enabled);
    main.drain();
    changes = 0;
    // Another setting, then the trigger again: only the second redraws (deliveries keep order).
    platform::Defaults::standard().set(Prefs::Key::keepRecordings, true);
    platform::Defaults::standard().set(Prefs::Key::trigger, std::string("custom"));
    awaitChange();
    main.drain();
    EXPECT_EQ(changes, 1) << "other settings leave the window alone";
}

// A later start on a keyboard without the Globe key, both permissions given: the poll brings
// the window to the Shortcut step and stops there.
TEST_F(OnboardingFlowTest, ThePollDoesNotSkipTheShortcutStep) {
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    layout->remove(Shortcut::globe().keyCode);
    auto flow = make(true);
    flow->startPolling();
    run(10);
    EXPECT_EQ(flow->step(), 2);
    EXPECT_FALSE(flow->footer().enabled);
}

// No network and no model: the Speech model step shows the failure and lets the user go on to
// Try it and finish; while the model is still coming, Continue waits for it.
TEST_F(OnboardingFlowTest, AFailedWarmUpStillLetsTheFirstRunBeFinished) {
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    auto flow = make();
    for (int i = 0; i < 3; ++i) flow->pressContinue();
    ASSERT_EQ(flow->step(), 3);
    state.warm = WarmProgress{WarmProgress::Phase::downloading, 0.2};
    main.drain();
    EXPECT_FALSE(flow->footer().enabled);
    state.warmError = std::string("No speech model offline");
    main.drain();
    EXPECT_TRUE(flow->footer().enabled);
    EXPECT_FALSE(flow->doneFlags()[3]) << "no model is not a ready model";
    EXPECT_FALSE(flow->card().done);
    flow->pressContinue();
    ASSERT_EQ(flow->step(), 4);
    EXPECT_EQ(flow->footer().primary, "Skip");
    flow->pressFinish();
    main.drain();
    EXPECT_EQ(count(wendlowOnboardingDone), 1);
}

// "Retry" that fails again at once still shows that it tried, and how often.
TEST_F(OnboardingFlowTest, RetryShowsThatItTried) {
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    auto flow = make();
    for (int i = 0; i < 3; ++i) flow->pressContinue();
    ASSERT_EQ(flow->step(), 3);
    // What the application does on "wendlow.retryWarm": clear the error, warm, fail again.
    subs.push_back(center.addObserver(wendlowRetryWarm, [this](const platform::Notification&) {
        state.warmError = std::nullopt;
        state.warmError = std::string("No speech model offline");
    }));
    state.warmErrorBrief = WarmErrorBrief{"No speech model offline", "Start it with a local model."};
    state.warmError = std::string("No speech model offline");
    main.drain();
    EXPECT_EQ(flow->card().text, "Start it with a local model.");
    const std::pair<int, const char*> presses[] = {{1, "Start it with a local model. Tried again; it still fails."},
                                                   {2, "Start it with a local model. Tried again 2 times; it still fails."},
                                                   {3, "Start it with a local model. Tried again 3 times; it still fails."}};
    for (const auto& [n, text] : presses) {
        int changes = 0;
        flow->onChange = [&] { ++changes; };
        flow->pressAction();
        main.drain();
        EXPECT_EQ(flow->retries(), n);
        EXPECT_EQ(flow->card().text, text);
        EXPECT_GT(changes, 0) << "the window is redrawn";
        EXPECT_EQ(flow->card().action, "Retry");
    }
    // Without short advice the note follows the whole error.
    state.warmErrorBrief = std::nullopt;
    main.drain();
    EXPECT_EQ(flow->card().text, "No speech model offline Tried again 3 times; it still fails.");
}

// The poll runs from its start to its stop: between rounds, and during the pause before an
// automatic step.
TEST_F(OnboardingFlowTest, ThePollRunsBetweenRoundsAndDuringThePause) {
    auto flow = make();
    EXPECT_FALSE(flow->polling());
    flow->startPolling();
    run(1.0);  // nothing to move on for: waiting for the next round
    EXPECT_TRUE(flow->polling());
    perms.mic = MicAccess::granted;
    run(0.3);  // the round at 1.2 s saw the microphone: pausing until 1.65 s
    EXPECT_EQ(flow->step(), 0);
    EXPECT_TRUE(flow->polling());
    flow->stopPolling();
    EXPECT_FALSE(flow->polling());
}

TEST_F(OnboardingFlowTest, StoppingDuringThePauseTakesTheStepAtOnceAndEndsThePoll) {
    perms.mic = MicAccess::granted;
    auto flow = make();
    flow->startPolling();
    main.drain();
    run(0.2);
    flow->stopPolling();
    EXPECT_EQ(flow->step(), 1);
    EXPECT_FALSE(flow->polling());
    perms.trusted = true;
    run(3);
    EXPECT_EQ(flow->step(), 1);
}

// The window closes while a poll round has already been handed to the main queue: the round
// finds the flow gone and does nothing.
TEST_F(OnboardingFlowTest, ARoundQueuedWhenTheWindowClosesDoesNothing) {
    int polls = 0;
    auto services = perms.services();
    services.micStatus = [this, &polls] {
        ++polls;
        return perms.mic;
    };
    auto flow = std::make_unique<OnboardingFlow>(state, false, services, clock, &main, &center);
    flow->startPolling();
    const int before = polls;
    clock->advance(platform::milliseconds(600));  // the next round is due and posted
    flow.reset();
    main.drain();
    EXPECT_EQ(polls, before);
}

// A step already done takes its action button no more: nothing is asked or opened again.
TEST_F(OnboardingFlowTest, TheActionOfADoneStepDoesNothing) {
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    auto flow = make(true);
    ASSERT_TRUE(flow->card().done);
    flow->pressAction();
    EXPECT_EQ(perms.requests, 0);
    flow->pressContinue();
    ASSERT_EQ(flow->step(), 1);
    ASSERT_TRUE(flow->card().done);
    flow->pressAction();
    EXPECT_EQ(perms.prompts, 0);
    EXPECT_TRUE(perms.opened.empty());
    EXPECT_EQ(flow->card().secondary, std::nullopt);
}

TEST_F(OnboardingFlowTest, BackGoesOneStepAndStopsAtTheFirst) {
    perms.mic = MicAccess::granted;
    auto flow = make();
    flow->pressContinue();
    ASSERT_EQ(flow->step(), 1);
    EXPECT_TRUE(flow->footer().back);
    flow->pressBack();
    EXPECT_EQ(flow->step(), 0);
    EXPECT_FALSE(flow->footer().back);
    flow->pressBack();
    EXPECT_EQ(flow->step(), 0);
}

// The troubleshooting text starts only once more than 8 s have passed since Allow was pressed:
// a round that lands on exactly 8 s still finds nothing to redraw.
TEST_F(OnboardingFlowTest, TheAccessibilityHintChangesOnlyPastEightSeconds) {
    perms.mic = MicAccess::granted;
    auto flow = make();
    flow->startPolling();
    main.drain();
    run(0.85);  // the step moved on at 0.45 s; its rounds come at 1.05 s, 1.65 s, ...
    ASSERT_EQ(flow->step(), 1);
    flow->pressAction();
    int changes = 0;
    flow->onChange = [&] { ++changes; };
    run(8.0);  // the round at 8.85 s is exactly 8 s after the press
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(flow->card().text.starts_with("Needed to notice the key you hold"));
    clock->advance(platform::milliseconds(1));
    EXPECT_TRUE(flow->card().text.starts_with("Turn on Wendlow in the Accessibility list"));
    run(0.6);
    EXPECT_GT(changes, 0);
}

// Continue is the prominent Return button on the first four steps, enabled as the step allows;
// the last step's button is always enabled and Continue does nothing more there.
TEST_F(OnboardingFlowTest, TheFooterButtonOfEachStep) {
    auto flow = make();
    EXPECT_FALSE(flow->showsTryBox());
    EXPECT_EQ(flow->footer().primary, "Continue");
    EXPECT_TRUE(flow->footer().prominent);
    EXPECT_EQ(flow->footer().key, OnboardingFlow::FooterKey::returnKey);
    EXPECT_FALSE(flow->footer().enabled);
    perms.mic = MicAccess::granted;
    flow->pressAction();
    EXPECT_TRUE(flow->footer().enabled);
    perms.trusted = true;
    flow->pressContinue();
    flow->startPolling();
    main.drain();
    ASSERT_EQ(flow->step(), 1);
    EXPECT_TRUE(flow->footer().enabled);
    flow->pressContinue();
    flow->pressContinue();
    ASSERT_EQ(flow->step(), 3);
    EXPECT_FALSE(flow->footer().enabled);
    EXPECT_TRUE(flow->footer().prominent);
    EXPECT_FALSE(flow->showsTryBox());
    state.warm = WarmProgress{WarmProgress::Phase::ready, 1};
    main.drain();
    flow->pressContinue();
    ASSERT_EQ(flow->step(), 4);
    EXPECT_TRUE(flow->showsTryBox());
    EXPECT_TRUE(flow->footer().enabled);
    flow->pressContinue();
    EXPECT_EQ(flow->step(), 4);
    EXPECT_FALSE(flow->card().done);
}

// A warm-up error with its short advice: the card shows the advice and keeps the whole error
// behind it; an error without advice is shown as it is.
TEST_F(OnboardingFlowTest, TheModelStepShowsTheShortAdviceOfAnError) {
    perms.mic = MicAccess::granted;
    perms.trusted = true;
    auto flow = make();
    flow->pressContinue();
    flow->pressContinue();
    flow->pressContinue();
    ASSERT_EQ(flow->step(), 3);
    state.warmError = std::string("The download stopped: HTTP 503 from the model hub.");
    state.warmErrorBrief = WarmErrorBrief{"Download stopped", "Check the connection, then Retry."};
    main.drain();
    EXPECT_EQ(flow->card().text, "Check the connection, then Retry.");
    EXPECT_EQ(flow->card().detail, "The download stopped: HTTP 503 from the model hub.");
    EXPECT_EQ(flow->card().action, "Retry");
    state.warmErrorBrief = std::nullopt;
    main.drain();
    EXPECT_EQ(flow->card().text, "The download stopped: HTTP 503 from the model hub.");
    EXPECT_EQ(flow->card().detail, std::nullopt);
    // Advice left over without an error is not shown.
    state.warmErrorBrief = WarmErrorBrief{"Download stopped", "Check the connection, then Retry."};
    state.warmError = std::nullopt;
    main.drain();
    EXPECT_TRUE(flow->card().text.starts_with("The speech model is downloaded once"));
    EXPECT_EQ(flow->card().detail, std::nullopt);
}

TEST_F(OnboardingFlowTest, DeniedMicrophoneOffersSettingsAndFollowsTheNextRound) {
    perms.mic = MicAccess::denied;
    auto flow = make();
    flow->startPolling();
    main.drain();
    EXPECT_EQ(flow->card().action, "Open Settings");
    flow->pressAction();
    ASSERT_EQ(perms.opened.size(), 1u);
    EXPECT_EQ(perms.opened[0], OnboardingFlow::microphonePane);
    EXPECT_EQ(perms.requests, 0);
    perms.mic = MicAccess::granted;
    run(0.61);
    EXPECT_EQ(flow->mic(), MicAccess::granted);
    run(0.45);
    EXPECT_EQ(flow->step(), 1);
}

TEST_F(OnboardingFlowTest, TryTextNamesTheStoredCustomShortcut) {
    platform::Defaults::standard().set(Prefs::Key::trigger, "custom");
    Shortcut::setStored(Shortcut{61, 0, true});
    EXPECT_EQ(OnboardingFlow::triggerLabel(), "Right Alt");
    platform::Defaults::standard().set(Prefs::Key::trigger, "fn");
    EXPECT_EQ(OnboardingFlow::triggerLabel(), "\U0001F310");
}

TEST(ModelProgress, OverallFractionPercentAndDetail) {
    using P = WarmProgress::Phase;
    struct Case {
        P phase;
        double fraction;
        const char* percent;
        const char* detail;
    };
    const Case cases[] = {
        {P::checking, 0.7, "0%", "Checking what's already here\u2026"},
        {P::downloading, 0.5, "35%", "225 of about 450 MB"},
        {P::downloading, 0.999, "69%", "449 of about 450 MB"},
        {P::downloading, 0.1, "6%", "45 of about 450 MB"},
        {P::compiling, 0, "70%", "Optimising for the processor, once\u2026"},
        {P::loading, 1, "100%", "Almost there\u2026"},
        {P::loading, 0.5, "97%", "Almost there\u2026"},
        {P::ready, 0, "100%", "Ready"},
    };
    for (const auto& c : cases) {
        const WarmProgress p{c.phase, c.fraction};
        EXPECT_EQ(ModelProgress::percentText(p), c.percent) << WarmProgress::name(c.phase) << " " << c.fraction;
        EXPECT_EQ(ModelProgress::detail(p), c.detail);
    }
    EXPECT_EQ(ModelProgress::overall({P::compiling, 0.5}), 0.7 + 0.25 * 0.5);
    EXPECT_EQ(ModelProgress::labelLook(0, P::compiling), ModelProgress::LabelLook::done);
    EXPECT_EQ(ModelProgress::labelLook(1, P::compiling), ModelProgress::LabelLook::current);
    EXPECT_EQ(ModelProgress::labelLook(2, P::compiling), ModelProgress::LabelLook::upcoming);
    EXPECT_EQ(ModelProgress::labelLook(2, P::ready), ModelProgress::LabelLook::current);
    EXPECT_EQ(ModelProgress::labelLook(0, P::checking), ModelProgress::LabelLook::current);
}

}  // namespace

// The Shortcut step is done once a shortcut can be held: the Globe/Fn key on a keyboard that
// has it, or a recorded custom one; a custom trigger with nothing recorded, or the Globe key
// on a keyboard without it, is not.
TEST_F(OnboardingFlowTest, ShortcutStepIsDoneOnceAShortcutCanBeHeld) {
    auto flow = make();
    auto& defaults = platform::Defaults::standard();
    EXPECT_TRUE(flow->doneFlags()[2]) << "the Globe key, on this keyboard";
    layout->remove(Shortcut::globe().keyCode);
    EXPECT_FALSE(flow->doneFlags()[2]) << "the Globe key, missing";
    defaults.set(Prefs::Key::trigger, std::string("custom"));
    EXPECT_FALSE(flow->doneFlags()[2]) << "custom, nothing recorded";
    Shortcut::setStored(Shortcut{49, Shortcut::option, false});
    EXPECT_TRUE(flow->doneFlags()[2]) << "custom, Alt+Space recorded";
    defaults.set(Prefs::Key::trigger, std::string("fn"));
    EXPECT_FALSE(flow->doneFlags()[2]) << "back to the missing Globe key";
}
