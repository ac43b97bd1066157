#include "ControllerHarness.hpp"

#include "app/Engine/SpeechModelUnavailable.hpp"
#include "speech/Shared/Download/DomainError.hpp"
#include "platform/TaskPool.hpp"

#include <gtest/gtest.h>

namespace wendlow::test {
namespace {

using Phase = AppState::Phase;

TEST(ControllerStart, StartArmsTheKeyWarmsTheModelAndPrewarmsTheLanguageModel) {
    Harness h;
    h.smart->isAvailable = true;
    EXPECT_EQ(h.hotkey->starts, 0);  // not armed at creation
    EXPECT_GE(h.recorder->prewarms, 1);
    h.controller->start();
    h.settle();
    EXPECT_EQ(h.hotkey->starts, 1);
    EXPECT_EQ(h.transcriber->warms, 1);
    EXPECT_EQ(h.state.warm.get(), (WarmProgress{WarmProgress::Phase::ready, 1.0}));
    EXPECT_TRUE(h.state.smartCleanupAvailable.get());
    EXPECT_EQ(h.smart->prewarms, 1);

    h.controller->start();  // again: re-armed, warm joins or reports ready
    h.settle();
    EXPECT_EQ(h.hotkey->starts, 2);
    EXPECT_EQ(h.transcriber->warms, 2);
}

TEST(ControllerStart, UnavailableLanguageModelIsNotPrewarmed) {
    Harness h;
    h.controller->start();
    h.settle();
    EXPECT_FALSE(h.state.smartCleanupAvailable.get());
    EXPECT_EQ(h.smart->prewarms, 0);
}

TEST(ControllerStart, AccessibilityChangesAreNoticedWithinTwoSecondsAndReArmTheKey) {
    Harness h;
    h.controller->start();
    h.settle();
    EXPECT_FALSE(h.state.accessibilityMissing.get());
    h.trusted = false;
    h.advance(2.01);
    EXPECT_TRUE(h.state.accessibilityMissing.get());
    EXPECT_EQ(h.hotkey->starts, 2);
    h.advance(4);
    EXPECT_EQ(h.hotkey->starts, 2);  // once per change
    h.trusted = true;
    h.advance(2.01);
    EXPECT_FALSE(h.state.accessibilityMissing.get());
    EXPECT_EQ(h.hotkey->starts, 3);
}

TEST(ControllerStart, WithoutAnAccessibilityCheckOrALanguageModelTheKeyCountsAsTrusted) {
    // A controller made without those services (as for the dictate command): nothing is
    // missing, and the two-second watch never arms the key again.
    Harness h;
    DictationController::Ports p;
    p.hotkey = h.hotkey;
    p.recorder = h.recorder;
    p.transcriber = h.transcriber;
    p.inserter = h.inserter;
    p.history = h.history;
    p.recordings = h.recordings;
    DictationController::Environment e;
    e.clock = h.clock;
    e.main = &h.main;
    e.background = h.bg;
    e.pasteboard = h.pasteboard;
    AppState state{&h.main};
    state.accessibilityMissing = true;
    auto bare = DictationController::create(state, std::move(p), std::move(e));
    bare->start();
    h.settle();
    EXPECT_FALSE(state.accessibilityMissing.get());
    EXPECT_FALSE(state.smartCleanupAvailable.get());
    const int starts = h.hotkey->starts;
    h.advance(4.1);
    EXPECT_EQ(h.hotkey->starts, starts);
    EXPECT_FALSE(state.accessibilityMissing.get());
    bare.reset();
    h.settle();
}

TEST(ControllerStart, FailedWarmUpIsKeptAndTheNextPressRetries) {
    Harness h;
    h.transcriber->warmError = "The model hub could not be reached";
    h.controller->start();
    h.settle();
    EXPECT_EQ(h.state.warmError.get(), std::optional<std::string>("The model hub could not be reached"));
    h.transcriber->warmError = nullptr;
    h.press();
    EXPECT_EQ(h.transcriber->warms, 2);
    EXPECT_EQ(h.state.warmError.get(), std::nullopt);
    EXPECT_EQ(h.phase(), Phase::listening(false));
}

TEST(ControllerStart, AnUnreachableModelHubGivesTheErrorItsShortForms) {
    Harness h;
    const SpeechModelUnavailable unavailable(
        "/cache/parakeet-tdt-0.6b-v2",
        std::make_exception_ptr(ostrel::DomainError::url(ostrel::DomainError::cannotConnectToHostCode,
                                                         "Could not connect to the server.")));
    h.transcriber->warmException = std::make_exception_ptr(unavailable);
    h.controller->start();
    h.settle();
    EXPECT_EQ(h.state.warmError.get(), std::optional<std::string>(unavailable.what()));
    EXPECT_EQ(h.state.warmErrorBrief.get(), std::optional(WarmErrorBrief{unavailable.brief(), unavailable.advice()}));
    const std::string whole = unavailable.what();
    EXPECT_NE(whole.find("/cache/parakeet-tdt-0.6b-v2"), std::string::npos) << whole;
    EXPECT_NE(whole.find("Could not connect to the server"), std::string::npos) << whole;
    // Another failure has no short form: the old one does not stay behind.
    h.transcriber->warmException = nullptr;
    h.transcriber->warmError = "The disk is full";
    h.press();
    h.settle();
    EXPECT_EQ(h.state.warmError.get(), std::optional<std::string>("The disk is full"));
    EXPECT_EQ(h.state.warmErrorBrief.get(), std::nullopt);
}

TEST(ControllerStart, WakeFromSleepPrewarmsTheRecorderTwoSecondsLater) {
    TestEnvironment env;
    platform::ManualMainQueue main;
    auto clock = std::make_shared<platform::VirtualClock>();
    AppState state(&main);
    auto recorder = std::make_shared<FakeRecorder>();
    std::function<void()> wake;
    DictationController::Ports p;
    p.hotkey = std::make_shared<FakeHotkey>();
    p.recorder = recorder;
    p.transcriber = std::make_shared<FakeTranscriber>();
    p.inserter = std::make_shared<FakeInserter>();
    p.history = std::make_shared<FakeHistory>();
    p.recordings = std::make_shared<FakeRecordings>();
    p.stages = CleanupStages::standard();
    DictationController::Environment e;
    e.clock = clock;
    e.main = &main;
    auto pool = std::make_shared<platform::TaskPool>(1);
    struct OnePool : Background {
        std::shared_ptr<platform::TaskPool> pool;
        void run(std::function<void()> job) override { (void)pool->submit(std::move(job)); }
    };
    auto bg = std::make_shared<OnePool>();
    bg->pool = pool;
    e.background = bg;
    e.observeWake = [&](std::function<void()> f) {
        wake = std::move(f);
        return platform::Subscription([] {});
    };
    auto c = DictationController::create(state, std::move(p), std::move(e));
    ASSERT_TRUE(wake);
    ASSERT_TRUE(pool->submit([] {}).wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    const int before = recorder->prewarms;
    wake();
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(recorder->prewarms, before);
    clock->advance(platform::seconds(2));
    ASSERT_TRUE(pool->submit([] {}).wait_for(std::chrono::seconds(5)) == std::future_status::ready);
    EXPECT_EQ(recorder->prewarms, before + 1);
}

}  // namespace
}  // namespace wendlow::test
