#include "ControllerHarness.hpp"
#include "app/Support/Log.hpp"

#include <gtest/gtest.h>

namespace wendlow::test {
namespace {

using Phase = AppState::Phase;

TEST(StateMachine, HoldTakeRecordsUntilReleaseAndInserts) {
    Harness h;
    h.recorder->take = take(1.0, 0.3f);
    h.press();
    EXPECT_EQ(h.phase(), Phase::listening(false));
    EXPECT_EQ(h.recorder->starts, 1);
    EXPECT_EQ(h.hud->presents, 1);
    EXPECT_TRUE(h.hotkey->active);
    h.advance(1.0);
    h.release();
    EXPECT_EQ(h.recorder->stops, 1);
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.inserter->inserted[0], "Hello world");
    EXPECT_EQ(h.phase(), Phase::done("Hello world"));
    EXPECT_GE(h.since(Phase::processing()), 0);
    EXPECT_EQ(h.history->added.size(), 1u);
}

TEST(StateMachine, DoubleTapLocksTheTakeAndAThirdPressFinishesIt) {
    Harness h;
    h.recorder->take = take(2.0, 0.3f);
    h.press();
    h.advance(0.2);
    h.release();
    h.advance(0.1);
    h.press();
    EXPECT_EQ(h.phase(), Phase::listening(true));
    EXPECT_TRUE(h.controller->locked());
    h.advance(1.0);  // well past the lock window
    h.release();
    EXPECT_EQ(h.phase(), Phase::listening(true));
    EXPECT_EQ(h.recorder->stops, 0);
    EXPECT_EQ(h.recorder->starts, 1);  // one recording covers the whole time
    h.press();
    EXPECT_EQ(h.recorder->stops, 1);
    EXPECT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_FALSE(h.controller->locked()) << "the finished take leaves nothing locked";
}

// The press opens the microphone first and reads the target after it, both off the main
// queue: the take is listening, and its indicator shown, before either has run.
TEST(StateMachine, TheMicrophoneStartsBeforeTheTargetIsReadAndNeitherOnTheMainQueue) {
    Harness h;
    h.hotkey->onPress();
    h.main.drain();
    EXPECT_EQ(h.inserter->captures, 0) << "the target was read on the main queue";
    EXPECT_EQ(h.recorder->starts, 0);
    EXPECT_EQ(h.phase(), Phase::listening(false));
    EXPECT_EQ(h.hud->presents, 1);
    ASSERT_GE(h.bg->jobs.size(), 2u);
    auto first = std::move(h.bg->jobs.front());
    h.bg->jobs.pop_front();
    first();
    EXPECT_EQ(h.recorder->starts, 1);
    EXPECT_EQ(h.inserter->captures, 0) << "the target was read before the microphone started";
    h.settle();
    EXPECT_EQ(h.inserter->captures, 1);
    EXPECT_EQ(h.controller->target(), h.inserter->target);
}

// A tap is timed by its key events: a target that takes 0.35 s to read does not make a 0.1 s
// tap count as held, and the second tap locks the take.
TEST(StateMachine, TheTapIsTimedByTheKeyEventsNotByTheReadingOfTheTarget) {
    Harness h;
    h.recorder->take = take(2.0, 0.3f);
    h.inserter->onCapture = [&] { h.clock->advance(platform::seconds(0.35)); };
    h.hotkey->onPress();
    h.clock->advance(platform::seconds(0.1));
    h.hotkey->onRelease();
    h.settle();
    EXPECT_EQ(h.recorder->stops, 0) << "the tap counted as held";
    EXPECT_EQ(h.phase(), Phase::listening(false));
    h.inserter->onCapture = nullptr;
    h.press();
    EXPECT_EQ(h.phase(), Phase::listening(true));
    EXPECT_TRUE(h.controller->locked());
}

// A take that ends before its target has been read waits for it, and its text goes there; the
// target of a take cancelled meanwhile changes nothing of the next one.
TEST(StateMachine, ATakeThatEndsBeforeItsTargetIsReadWaitsForItAndTypesThere) {
    Harness h;
    h.recorder->take = take(1.0, 0.3f);
    int queued = 0;
    h.bg->hold = [&] { return ++queued == 2; };  // the press's second job: the target
    h.press();
    h.bg->hold = nullptr;
    EXPECT_EQ(h.controller->target(), std::nullopt);
    h.advance(1.0);
    h.release();
    EXPECT_EQ(h.recorder->stops, 1);
    EXPECT_EQ(h.phase(), Phase::processing());
    EXPECT_TRUE(h.inserter->inserted.empty());
    h.bg->releaseHeld();
    h.settle();
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.inserter->insertedInto.at(0), *h.inserter->target);
    ASSERT_EQ(h.history->added.size(), 1u);
    EXPECT_EQ(h.history->added[0].appName, "Notes");

    h.advance(3);  // the result goes away
    queued = 0;
    h.bg->hold = [&] { return ++queued == 2; };
    h.press();
    h.bg->hold = nullptr;
    h.escape();
    const InsertTarget next{7, "Mail", "org.example.mail", true, std::string("Dear"), {}};
    h.inserter->target = next;
    h.press();
    EXPECT_EQ(h.controller->target(), next);
    h.bg->releaseHeld();  // the cancelled take's reading ends now
    h.settle();
    EXPECT_EQ(h.controller->target(), next);
    h.advance(1.0);
    h.release();
    ASSERT_EQ(h.inserter->insertedInto.size(), 2u);
    EXPECT_EQ(h.inserter->insertedInto.at(1), next);
}

TEST(StateMachine, TapWithoutSecondPressFinishesWhenTheLockWindowCloses) {
    Harness h;
    h.recorder->take = take(0.58, 0.3f);
    h.press();
    h.advance(0.2);
    h.release();
    h.advance(0.37);
    EXPECT_EQ(h.phase(), Phase::listening(false));
    EXPECT_EQ(h.recorder->stops, 0);
    h.advance(0.02);
    EXPECT_EQ(h.recorder->stops, 1);
    EXPECT_EQ(h.inserter->inserted.size(), 1u);  // 0.58 s, loud enough: passes the gate
}

TEST(StateMachine, ReleaseTimingDecidesBetweenFinishAndLockWindow) {
    struct Case {
        bool doubleTap;
        double held;
        bool finishesAtOnce;
    };
    for (const Case c : {Case{false, 0.1, true}, Case{true, 0.3, true}, Case{true, 0.29, false}}) {
        SCOPED_TRACE(c.held);
        Harness h;
        h.set(Prefs::Key::doubleTapLock, c.doubleTap);
        h.recorder->take = take(c.held, 0.3f);
        h.press();
        h.advance(c.held);
        h.release();
        EXPECT_EQ(h.recorder->stops, c.finishesAtOnce ? 1 : 0);
        if (c.finishesAtOnce && c.held < 0.35) {
            EXPECT_EQ(h.phase(), Phase::notHeard(false));
        }
    }
}

TEST(StateMachine, ToggleModeStartsLockedAndTheNextPressFinishes) {
    Harness h;
    h.set(Prefs::Key::triggerMode, "toggle");
    h.recorder->take = take(1.0, 0.3f);
    h.press();
    EXPECT_EQ(h.phase(), Phase::listening(true));
    h.release();
    h.advance(1.0);
    EXPECT_EQ(h.phase(), Phase::listening(true));
    h.press();
    EXPECT_EQ(h.recorder->stops, 1);
    EXPECT_EQ(h.inserter->inserted.size(), 1u);
}

TEST(StateMachine, PressWhileProcessingDoesNothingAndPressDuringAnOfferStartsANewTake) {
    Harness h;
    h.bg->hold = [&] { return h.phase().is<Phase::Processing>(); };  // recognition never returns
    h.hold(1.0, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::processing());
    h.press();
    EXPECT_EQ(h.phase(), Phase::processing());
    EXPECT_EQ(h.recorder->starts, 1);
    h.controller->cancel();
    h.settle();
    h.bg->hold = nullptr;
    h.bg->held.clear();

    h.inserter->canTakeText = false;
    h.hold(1.0, take(1.0, 0.3f));
    ASSERT_EQ(h.phase(), Phase::copyOffer("Hello world", false));
    h.press();
    EXPECT_EQ(h.phase(), Phase::listening(false));
    h.advance(10);  // the offer's timer must not end the new take
    EXPECT_EQ(h.phase(), Phase::listening(false));
}

TEST(StateMachine, PausedIgnoresPressesButTheHeldTakeStillEnds) {
    Harness h;
    h.set(Prefs::Key::triggerMode, "toggle");
    h.state.paused = true;
    h.press();
    EXPECT_EQ(h.phase(), Phase::idle());
    h.state.paused = false;
    h.recorder->take = take(1.0, 0.3f);
    h.press();
    h.state.paused = true;
    h.press();  // paused: even the finishing press is ignored
    EXPECT_EQ(h.phase(), Phase::listening(true));
    h.escape();
    EXPECT_EQ(h.phase(), Phase::idle());
}

// Pausing stops new takes only: every other way out of a running take still works.
TEST(StateMachine, PausedStillLetsAHeldTakeEndByReleaseEscapeChordOrTheLengthCap) {
    struct Case {
        const char* how;
        std::function<void(Harness&)> end;
        bool inserts;
    };
    const std::vector<Case> cases = {
        {"release", [](Harness& h) { h.release(); }, true},
        {"escape", [](Harness& h) { h.escape(); }, false},
        {"chord", [](Harness& h) { h.chord(); }, false},
        {"length cap", [](Harness& h) { h.advance(600, 1.0); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Harness h;
        h.recorder->take = take(1.0, 0.3f);
        h.press();
        h.advance(1.0);
        h.state.paused = true;
        c.end(h);
        EXPECT_EQ(h.recorder->stops, 1);
        EXPECT_EQ(h.inserter->inserted.size(), c.inserts ? 1u : 0u);
        EXPECT_FALSE(h.phase().is<Phase::Listening>());
    }
}

// Escape reaches the controller only while a take is listening or processing.
TEST(StateMachine, TheMonitorIsActiveOnlyWhileListeningOrProcessing) {
    Harness h;
    EXPECT_FALSE(h.hotkey->active);
    h.transcriber->ready = false;
    h.recorder->take = take(1.0, 0.3f);
    h.press();
    EXPECT_TRUE(h.hotkey->active);
    h.advance(1.0);
    h.release();
    ASSERT_EQ(h.phase(), Phase::processing());
    EXPECT_TRUE(h.hotkey->active);
    h.escape();
    EXPECT_FALSE(h.hotkey->active);

    h.set(Prefs::Key::doubleTapLock, false);
    h.hold(0.1, take(0.1, 0.3f));
    ASSERT_EQ(h.phase(), Phase::notHeard(false));
    EXPECT_FALSE(h.hotkey->active);  // a shown phase lets Escape through to the application
}

TEST(StateMachine, HandsFreeFromAShownPhaseStartsALockedTakeAtOnce) {
    Harness h;
    h.set(Prefs::Key::doubleTapLock, false);
    h.hold(0.1, take(0.1, 0.3f));
    ASSERT_EQ(h.phase(), Phase::notHeard(false));
    h.controller->startHandsFree();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::listening(true));
    EXPECT_TRUE(h.controller->locked());
    EXPECT_EQ(h.recorder->starts, 2);
    h.advance(2.0);  // the notHeard timer does not end the new take, nor does a release
    h.release();
    EXPECT_EQ(h.phase(), Phase::listening(true));
}

TEST(StateMachine, EscapeWhileProcessingCancelsThePipelineAndStopsTheRecorder) {
    Harness h;
    h.transcriber->ready = false;
    h.hold(1.0, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::processing());
    EXPECT_EQ(h.state.processingNote.get(), std::optional<std::string>("Loading the speech model\u2026"));
    const int stops = h.recorder->stops;
    const int prewarms = h.recorder->prewarms;
    h.escape();
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_EQ(h.state.processingNote.get(), std::nullopt);
    EXPECT_EQ(h.recorder->stops, stops + 1);
    EXPECT_EQ(h.recorder->prewarms, prewarms + 1);
    h.transcriber->ready = true;
    h.advance(1.0);
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_EQ(h.transcriber->calls, 0);
    EXPECT_FALSE(h.hotkey->active);
}

TEST(StateMachine, ChordCancelsAHeldTakeButNotALockedOne) {
    Harness h;
    h.press();
    h.chord();
    EXPECT_EQ(h.phase(), Phase::idle());
    h.controller->startHandsFree();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::listening(true));
    h.chord();
    EXPECT_EQ(h.phase(), Phase::listening(true));
}

TEST(StateMachine, LengthCapFinishesATakeAfter600Seconds) {
    Harness h;
    h.set(Prefs::Key::triggerMode, "toggle");
    h.recorder->take = take(1.0, 0.3f);
    h.press();
    h.advance(599.9, 0.5);
    EXPECT_EQ(h.recorder->stops, 0);
    h.advance(0.2);
    EXPECT_EQ(h.recorder->stops, 1);
    EXPECT_EQ(h.inserter->inserted.size(), 1u);
}

TEST(StateMachine, CancelThenPressBeforeTheMicrophoneStartedLeavesTheNewTakeRunning) {
    Harness h;
    h.hotkey->onPress();
    h.main.drain();  // the start job is queued, not run
    h.controller->cancel();
    h.hotkey->onPress();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::listening(false));
    EXPECT_EQ(h.recorder->starts, 2);
    EXPECT_EQ(h.recorder->stops, 0);  // the cancel's stop found a newer take
}

TEST(StateMachine, MicrophoneFailureShowsItsErrorUnlessTheTakeWasCancelled) {
    Harness h;
    h.recorder->failStart = "No microphone input available.";
    h.press();
    EXPECT_EQ(h.phase(), Phase::error("No microphone input available."));
    EXPECT_FALSE(h.controller->locked());
    h.advance(1.39);
    EXPECT_EQ(h.phase(), Phase::error("No microphone input available."));
    h.advance(0.02);
    EXPECT_EQ(h.phase(), Phase::idle());

    h.hotkey->onPress();
    h.main.drain();
    h.controller->cancel();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::idle());
}

TEST(StateMachine, HandsFreeStartsALockedTakeOnlyWhenNotListening) {
    Harness h;
    h.controller->startHandsFree();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::listening(true));
    h.controller->startHandsFree();
    h.settle();
    EXPECT_EQ(h.recorder->starts, 1);
    h.recorder->take = take(1.0, 0.3f);
    h.controller->stopHandsFree();
    h.settle();
    EXPECT_EQ(h.inserter->inserted.size(), 1u);

    h.state.paused = true;
    h.controller->putAway();
    h.controller->startHandsFree();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::idle());
}

TEST(StateMachine, LevelsRiseFastAndFallSlowly) {
    Harness h;
    h.press();
    for (float x : {1.0f, 1.0f, 0.0f}) h.controller->level(x);
    h.settle();
    const auto& levels = h.state.levels.get();
    ASSERT_EQ(levels.size(), AppState::levelCount);
    EXPECT_FLOAT_EQ(levels[37], 0.6f);
    EXPECT_FLOAT_EQ(levels[38], 0.84f);
    EXPECT_FLOAT_EQ(levels[39], 0.672f);
    EXPECT_EQ(std::vector<float>(levels.begin(), levels.begin() + 37), std::vector<float>(37, 0.0f));

    // The next take starts from silent bars and bands, and its smoothing starts from zero.
    h.recorder->onBands(std::vector<float>(AppState::bandCount, 0.5f));
    h.settle();
    h.escape();
    h.press();
    EXPECT_EQ(h.state.levels.get(), std::vector<float>(AppState::levelCount, 0.0f));
    EXPECT_EQ(h.state.bands.get(), std::vector<float>(AppState::bandCount, 0.0f));
    h.controller->level(1.0f);
    h.settle();
    EXPECT_FLOAT_EQ(h.state.levels.get().back(), 0.6f);
}

TEST(StateMachine, ALevelRisesSixTenthsAndFallsAFifthOfTheWayToTheNewValue) {
    // Levels between silence and full scale, where a rise and a fall each move part of the way.
    Harness h;
    h.press();
    for (float x : {0.5f, 0.8f, 0.1f, 0.25f}) h.controller->level(x);
    h.settle();
    const auto& levels = h.state.levels.get();
    ASSERT_EQ(levels.size(), AppState::levelCount);
    EXPECT_FLOAT_EQ(levels[36], 0.3f);                        // 0.6 x 0.5
    EXPECT_FLOAT_EQ(levels[37], 0.6f * 0.8f + 0.4f * 0.3f);   // 0.6
    EXPECT_FLOAT_EQ(levels[38], 0.2f * 0.1f + 0.8f * 0.6f);   // 0.5
    EXPECT_FLOAT_EQ(levels[39], 0.2f * 0.25f + 0.8f * 0.5f);  // 0.45, still falling
}

TEST(StateMachine, BandsAndInterruptionComeFromTheRecorderThread) {
    Harness h;
    h.recorder->take = take(1.0, 0.3f);
    h.press();
    h.recorder->onBands(std::vector<float>(10, 0.5f));
    h.settle();
    EXPECT_EQ(h.state.bands.get(), std::vector<float>(10, 0.5f));
    h.recorder->onInterrupted();
    h.settle();
    EXPECT_EQ(h.recorder->stops, 1);
    EXPECT_EQ(h.inserter->inserted.size(), 1u);
}

TEST(Within, TheFirstOutcomeWinsExactlyOnce) {
    Harness h;
    std::vector<std::string> outcomes;
    auto onValue = [&](int v) { outcomes.push_back("value " + std::to_string(v)); };
    auto onError = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            outcomes.push_back(x.what());
        }
    };
    DictationController::within<int>(*h.clock, h.main, *h.bg, platform::seconds(30),
                                     [](std::stop_token) { return 7; }, onValue, onError);
    h.settle();
    h.advance(31, 1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"value 7"});

    outcomes.clear();
    bool stopped = false;
    h.bg->hold = [] { return true; };
    DictationController::within<int>(
        *h.clock, h.main, *h.bg, platform::seconds(30),
        [&](std::stop_token st) {
            stopped = st.stop_requested();
            return 8;
        },
        onValue, onError);
    h.bg->hold = nullptr;
    h.advance(30.01, 1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"Took too long. Try again"});
    h.bg->releaseHeld();
    h.settle();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(outcomes.size(), 1u);
}

// Debug lines of a take, written in a child process of its own, where debugging is on before
// anything reads the switch: the key-down line names the receiving application and the last 20
// characters before the caret, whole graphemes ("nil" without a target), and a microphone that
// took more than 300 ms to open is named with its time.
TEST(StateMachine, TheDebugLinesOfATakeShowItsContextAndASlowMicrophone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto takes = [] {
        TestEnvironment outer;
        outer.switchDebugLoggingOn();
        Harness h;
        h.inserter->target->textBeforeCaret = "0123456789abcdefghij\U0001F44D\U0001F3FDxyz";
        h.press();
        h.escape();
        h.inserter->target->hasFocusedElement = false;
        h.inserter->target->textBeforeCaret.reset();
        h.press();
        h.escape();
        h.inserter->target.reset();
        h.press();
        h.escape();
        // The microphone opens on the background queue: held there for 300 ms, then 301 ms. The
        // target is read there too, after the microphone started: its line comes after.
        for (double opening : {0.3, 0.301}) {
            h.inserter->target = InsertTarget{42, "Notes", "com.example.notes", true,
                                              std::string(opening < 0.301 ? "first" : "second"), {}};
            h.bg->hold = [] { return true; };
            h.press();
            h.advance(opening, opening);
            h.bg->hold = nullptr;
            h.bg->releaseHeld();
            h.settle();
            h.escape();
        }
        std::fflush(stderr);
    };
    EXPECT_EXIT(
        {
            takes();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "listening \u2192 Notes ax=true ctx=456789abcdefghij\U0001F44D\U0001F3FDxyz\n.*"
        "listening \u2192 Notes ax=false ctx=nil\n.*"
        "listening \u2192 \\? ax=false ctx=nil\n([^m]|m[^i]|mi[^c])*ctx=first\n.*"
        "mic took 301 ms to open\n.*ctx=second");
}

}  // namespace
}  // namespace wendlow::test
