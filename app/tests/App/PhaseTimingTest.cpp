#include "ControllerHarness.hpp"

#include <gtest/gtest.h>

namespace wendlow::test {
namespace {

using Phase = AppState::Phase;

TEST(PhaseTiming, ANewerDisplayReplacesTheOlderTimer) {
    Harness h;
    h.recorder->failStart = "No microphone input available.";
    h.press();  // error for 1.4 s
    h.recorder->failStart = nullptr;
    h.advance(1.0);
    h.controller->preview("done");  // a preview does not start a timer; use the copy button for one
    h.controller->copyOffered();    // done again, for 4.0 s
    h.settle();
    h.advance(3.99, 0.05);
    EXPECT_EQ(h.phase(), Phase::done(DictationController::sampleText));
    h.advance(0.02);
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_EQ(h.pasteboard->string(), std::optional<std::string>(DictationController::sampleText));
}

TEST(PhaseTiming, ATakeStartedDuringADisplayIsNotEndedByItsTimer) {
    Harness h;
    h.hold(0.1, take(0.1, 0.3f));  // notHeard for 0.9 s
    h.set(Prefs::Key::doubleTapLock, false);
    h.advance(0.5);
    h.press();
    EXPECT_EQ(h.phase(), Phase::listening(false));
    h.advance(1.0);
    EXPECT_EQ(h.phase(), Phase::listening(false));
}

TEST(PhaseTiming, TheIndicatorStaysWhileARecordingIsDragged) {
    Harness h;
    h.set(Prefs::Key::doubleTapLock, false);
    h.hold(0.1, take(0.1, 0.3f));
    ASSERT_EQ(h.phase(), Phase::notHeard(false));
    h.dragging = true;
    h.advance(5);
    EXPECT_EQ(h.phase(), Phase::notHeard(false));
    h.dragging = false;
    h.advance(0.21);
    EXPECT_EQ(h.phase(), Phase::idle());
}

TEST(PhaseTiming, CopyButtonOnAnOfferMarksItCopiedForAShortTime) {
    Harness h;
    h.controller->preview("copy");
    h.controller->copyOffered();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::copyOffer(DictationController::sampleText, true));
    EXPECT_EQ(h.pasteboard->string(), std::optional<std::string>(DictationController::sampleText));
    h.advance(0.91);
    EXPECT_EQ(h.phase(), Phase::idle());
}

TEST(PhaseTiming, CopyOnAnEmptyDoneDoesNothing) {
    Harness h;
    h.set(Prefs::Key::showPreview, false);
    h.set(Prefs::Key::keepRecordings, true);
    h.press();
    h.controller->finish(take(1.0, 0.3f));
    h.settle();
    ASSERT_EQ(h.phase(), Phase::done(""));
    h.controller->copyOffered();
    EXPECT_EQ(h.pasteboard->writeCount(), 0);
}

TEST(PhaseTiming, DismissCancelsProcessingAndClearsAShownResult) {
    Harness h;
    h.transcriber->ready = false;
    h.hold(1.0, take(1.0, 0.3f));
    ASSERT_EQ(h.phase(), Phase::processing());
    h.controller->putAway();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_FALSE(h.controller->pipelineRunning());

    h.controller->preview("audio");
    EXPECT_TRUE(h.state.lastAudio.get().has_value());
    h.controller->putAway();
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_FALSE(h.state.lastAudio.get().has_value());
}

}  // namespace
}  // namespace wendlow::test
