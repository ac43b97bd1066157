#include "ControllerHarness.hpp"
#include "app/Engine/SpeechModelUnavailable.hpp"
#include "app/Support/Log.hpp"
#include "platform/SystemLog.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace wendlow::test {
namespace {

using Phase = AppState::Phase;

// Hands a take straight to the pipeline from a listening take.
void feed(Harness& h, Recording r) {
    h.press();
    h.controller->finish(std::move(r));
    h.settle();
}

// Stages that hand the text on unchanged, for the tests about what the pipeline itself does
// with the final text.
CleanupStages passThrough() {
    CleanupStages s;
    const auto same = [](const std::string& t) { return t; };
    s.currentStyle = [] { return Style{}; };
    s.words = [](const std::string& text, const std::vector<Transcript::Token>&) {
        return CleanupStages::Words{{text, 0, 1.0f}};
    };
    s.packsCorrect = [](const CleanupStages::Words& w, const std::vector<std::string>&) { return w; };
    s.paragraphs = [](const CleanupStages::Words& w, double) { return w.empty() ? std::string() : w[0].text; };
    s.clean = [](const std::string& t, const Style&) { return t; };
    s.commands = same;
    s.numbers = same;
    s.joinSpoken = same;
    s.joinStops = same;
    s.vocabulary = [](const std::vector<std::string>&, const std::string& t) { return t; };
    s.grammar = [](const std::string& t, const Style&) { return t; };
    s.finish = [](const Style&, const std::string& t) { return t; };
    s.signedText = same;
    s.fit = [](const std::string& t, const std::optional<std::string>&, const Style&) { return t; };
    return s;
}

TEST(Pipeline, HeardTestTurnsAwayShortAndQuietTakesForTheirTimes) {
    struct Case {
        std::size_t samples;
        float peak;
        std::optional<bool> silent;  // absent: goes to recognition
        double shown;
    };
    for (const Case c : {Case{5599, 0.5f, false, 0.9}, Case{5600, 0.004f, std::nullopt, 0},
                         Case{19200, 0.0004f, true, 4.0}, Case{16000, 0.0004f, true, 4.0},
                         Case{16000, 0.0005f, false, 0.9}, Case{12800, 0.0004f, false, 0.9}}) {
        SCOPED_TRACE(c.samples);
        Harness h;
        feed(h, Recording{std::vector<float>(c.samples, c.peak), c.peak});
        if (!c.silent) {
            EXPECT_EQ(h.transcriber->calls, 1);
            continue;
        }
        EXPECT_EQ(h.transcriber->calls, 0);
        EXPECT_EQ(h.phase(), Phase::notHeard(*c.silent));
        EXPECT_GE(h.since(Phase::processing()), 0);  // processing first, then the verdict
        h.advance(c.shown - 0.02);
        EXPECT_EQ(h.phase(), Phase::notHeard(*c.silent));
        h.advance(0.04);
        EXPECT_EQ(h.phase(), Phase::idle());
        EXPECT_TRUE(h.history->added.empty());
    }
}

// Stages that log their names and mark the text.
CleanupStages tracing(std::vector<std::string>& log) {
    CleanupStages s = CleanupStages::standard();
    auto mark = [&log](const char* name) {
        return [&log, name](const std::string& t) {
            log.push_back(name);
            return t + "+" + name;
        };
    };
    s.currentStyle = [&log] {
        log.push_back("style");
        return Style{};
    };
    s.words = [&log](const std::string& text, const std::vector<Transcript::Token>&) {
        log.push_back("words");
        return CleanupStages::Words{{text, 0, 0.5f}};
    };
    s.packsCorrect = [&log](const CleanupStages::Words& w, const std::vector<std::string>&) {
        log.push_back("packs");
        return w;
    };
    s.paragraphs = [&log](const CleanupStages::Words& w, double pause) {
        log.push_back("paragraphs " + std::to_string(pause).substr(0, 3));
        return w[0].text;
    };
    s.clean = [m = mark("clean")](const std::string& t, const Style&) { return m(t); };
    s.commands = mark("commands");
    s.numbers = mark("numbers");
    s.joinSpoken = mark("joinSpoken");
    s.joinStops = mark("joinStops");
    s.vocabulary = [m = mark("vocabulary")](const std::vector<std::string>&, const std::string& t) { return m(t); };
    s.grammar = [m = mark("grammar")](const std::string& t, const Style&) { return m(t); };
    s.finish = [m = mark("finish")](const Style&, const std::string& t) { return m(t); };
    s.signedText = mark("signed");
    s.fit = [m = mark("fit")](const std::string& t, const std::optional<std::string>&, const Style&) { return m(t); };
    return s;
}

TEST(Pipeline, RunsEveryStageInItsFixedOrder) {
    std::vector<std::string> log;
    Harness h(tracing(log));
    h.set(Prefs::Key::packs, std::vector<std::string>{"developer-tools"});
    h.set(Prefs::Key::smartCleanup, true);
    h.set(Prefs::Key::signOff, true);
    h.smart->answer = "edited";
    h.transcriber->result = Transcript{"raw", {{"\u2581raw", 0, 0.5, 0.5f}}};
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(log, (std::vector<std::string>{"words", "packs", "paragraphs 1.0", "style", "clean", "commands",
                                             "numbers", "joinSpoken", "joinStops", "vocabulary", "vocabulary",
                                             "grammar", "finish", "signed", "fit"}));
    ASSERT_EQ(h.smart->seen.size(), 1u);
    EXPECT_EQ(h.smart->seen[0], "raw+clean+commands+numbers+joinSpoken+joinStops+vocabulary");
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.inserter->inserted[0], "edited+vocabulary+grammar+finish+signed+fit");
}

TEST(Pipeline, OptionalStagesOffAndNoTokensLeaveOnlyTheFixedStages) {
    std::vector<std::string> log;
    Harness h(tracing(log));
    for (auto* key : {Prefs::Key::voiceCommands, Prefs::Key::numbersAsDigits, Prefs::Key::smartCleanup,
                      Prefs::Key::signOff})
        h.set(key, false);
    h.set(Prefs::Key::packs, std::vector<std::string>{"developer-tools"});
    h.set(Prefs::Key::pauseParagraphs, true);
    h.transcriber->result = Transcript{"raw", {}};  // no tokens: no packs, no paragraphs
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(log, (std::vector<std::string>{"style", "clean", "joinSpoken", "joinStops", "vocabulary", "grammar",
                                             "finish", "fit"}));
}

TEST(Pipeline, TimedWordsWithoutPauseParagraphsAreJoinedWithSpaces) {
    Harness h;
    h.set(Prefs::Key::pauseParagraphs, false);
    h.transcriber->result = Transcript{"thanks for the update", {{"\u2581thanks", 0, 0.2, 0.95f}, {"\u2581for", 0.3, 0.4, 0.9f},
                                                                {"\u2581the", 0.5, 0.6, 0.9f}, {"\u2581update", 0.7, 1.0, 0.9f}}};
    feed(h, take(1.0, 0.3f));
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.inserter->inserted[0], "Thanks for the update");
}

TEST(Pipeline, ModelEditThatGivesNothingKeepsTheRuleText) {
    Harness h;
    h.set(Prefs::Key::smartCleanup, true);
    h.smart->answer = std::nullopt;
    feed(h, take(1.0, 0.3f));
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.inserter->inserted[0], "Hello world");
}

TEST(Pipeline, DoneIsShownForItsLengthDependentTime) {
    struct Case {
        std::size_t chars;
        double ms;
    };
    for (const Case c : {Case{100, 1900}, Case{158, 2596}, Case{159, 2600}, Case{400, 2600}}) {
        SCOPED_TRACE(c.chars);
        Harness h(passThrough());
        h.transcriber->result.text = std::string(c.chars, 'a');
        feed(h, take(1.0, 0.3f));
        ASSERT_EQ(h.phase(), Phase::done(std::string(c.chars, 'a')));
        h.advance(c.ms / 1000 - 0.005, 0.005);
        EXPECT_TRUE(h.phase().is<Phase::Done>());
        h.advance(0.01, 0.005);
        EXPECT_EQ(h.phase(), Phase::idle());
    }
}

TEST(Pipeline, LeadingSpaceCountsAndPasteModeIgnoresTheCaret) {
    Harness h(passThrough());
    h.set(Prefs::Key::insertion, "paste");
    h.set(Prefs::Key::leadingSpace, true);
    h.inserter->target->textBeforeCaret = "Hello";
    h.transcriber->result.text = std::string(99, 'a');
    feed(h, take(1.0, 0.3f));
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.inserter->inserted[0], " " + std::string(99, 'a'));
    EXPECT_EQ(h.phase(), Phase::done(std::string(99, 'a')));  // trimmed in the display
    h.advance(1.895, 0.005);
    EXPECT_TRUE(h.phase().is<Phase::Done>());
    h.advance(0.01, 0.005);
    EXPECT_EQ(h.phase(), Phase::idle());

    h.transcriber->result.text = ", and so on";
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.inserter->inserted.back(), ", and so on");
}

TEST(Pipeline, WithoutPreviewTheIndicatorGoesAwayAtOnceUnlessARecordingIsKept) {
    Harness h;
    h.set(Prefs::Key::showPreview, false);
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_GE(h.hud->dismisses, 1);

    h.set(Prefs::Key::keepRecordings, true);
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::done(""));
    ASSERT_EQ(h.history->attached.size(), 1u);
    EXPECT_EQ(h.history->attached[0].first, h.history->added.back().id);
    EXPECT_TRUE(h.state.lastAudio.get().has_value());
    EXPECT_EQ(h.state.lastAudioName.get(), "Take.m4a");
    // The take is 16 kHz whatever the microphone's rate, and is tightened at that rate.
    EXPECT_EQ(h.recordings->tightenedAt, std::vector<int>{16000});
    h.advance(5.99, 0.05);
    EXPECT_TRUE(h.phase().is<Phase::Done>());
    h.advance(0.02);
    EXPECT_EQ(h.phase(), Phase::idle());
}

TEST(Pipeline, FailedRecordingSaveStillShowsTheResult) {
    Harness h;
    h.set(Prefs::Key::keepRecordings, true);
    h.recordings->fail = true;
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::done("Hello world"));
    EXPECT_FALSE(h.state.lastAudio.get().has_value());
    EXPECT_EQ(h.history->added.size(), 1u);
    EXPECT_TRUE(h.history->attached.empty());
}

TEST(Pipeline, BlankTextEndsInNotHeardWithoutARecord) {
    Harness h(passThrough());
    h.transcriber->result.text = " \t ";
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::notHeard(false));
    EXPECT_TRUE(h.history->added.empty());
    EXPECT_TRUE(h.inserter->inserted.empty());
    h.advance(0.88);
    EXPECT_EQ(h.phase(), Phase::notHeard(false));
    h.advance(0.04);
    EXPECT_EQ(h.phase(), Phase::idle());

    h.transcriber->result.text = "\n\n";
    h.advance(1);
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.inserter->inserted.size(), 1u);  // line breaks are text
}

TEST(Pipeline, NoTargetCopiesTheTextAndSaysSo) {
    Harness h;
    h.inserter->target = std::nullopt;
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::error("No app to type into. Copied instead."));
    EXPECT_EQ(h.pasteboard->string(), std::optional<std::string>("Hello world"));
    EXPECT_TRUE(h.history->added.empty());
    h.advance(1.59);
    EXPECT_TRUE(h.phase().is<Phase::Error>());
    h.advance(0.02);
    EXPECT_EQ(h.phase(), Phase::idle());
}

TEST(Pipeline, InsertionFailureCopiesTheText) {
    Harness h;
    h.inserter->error = "Can't type into a password field";
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::error("Can't type into a password field. Copied instead."));
    EXPECT_EQ(h.pasteboard->string(), std::optional<std::string>("Hello world"));
}

TEST(Pipeline, AFieldThatCannotTakeTextGetsACopyOffer) {
    Harness h;
    h.inserter->canTakeText = false;
    h.set(Prefs::Key::keepRecordings, true);
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::copyOffer("Hello world", false));
    EXPECT_EQ(h.history->added.size(), 1u);
    EXPECT_EQ(h.history->attached.size(), 1u);
    EXPECT_FALSE(h.state.lastAudio.get().has_value());
    h.advance(7.99, 0.05);
    EXPECT_TRUE(h.phase().is<Phase::CopyOffer>());
    h.advance(0.02);
    EXPECT_EQ(h.phase(), Phase::idle());

    // A recording that cannot be saved leaves the offered dictation without audio.
    h.recordings->fail = true;
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::copyOffer("Hello world", false));
    EXPECT_EQ(h.history->added.size(), 2u);
    EXPECT_EQ(h.history->attached.size(), 1u);
}

TEST(Pipeline, SlowRecognitionGivesUpAfter30SecondsAndKeepsTheTake) {
    Harness h;
    h.bg->hold = [&] { return h.phase().is<Phase::Processing>(); };
    feed(h, take(2.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::processing());
    h.advance(29.99, 0.05);
    EXPECT_EQ(h.phase(), Phase::processing());
    h.advance(0.02);
    EXPECT_EQ(h.phase(), Phase::error("Took too long. Try again"));
    EXPECT_EQ(h.pasteboard->changeCount(), 0);
    ASSERT_TRUE(h.controller->hasFailedTake());
    EXPECT_EQ(h.controller->failedTake()->samples.size(), 32000u);

    h.bg->hold = nullptr;
    h.bg->releaseHeld();  // the late result is dropped
    h.settle();
    EXPECT_TRUE(h.inserter->inserted.empty());
    h.advance(1.3);
    EXPECT_TRUE(h.phase().is<Phase::Error>());
    h.advance(0.15);
    EXPECT_EQ(h.phase(), Phase::idle());

    const auto saved = h.controller->saveFailedTake();
    ASSERT_TRUE(saved);
    EXPECT_EQ(h.recordings->savedSamples, 32000u);
    EXPECT_TRUE(h.controller->retryFailedTake());
    h.settle();
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.inserter->inserted[0], "Hello world");
    EXPECT_FALSE(h.controller->hasFailedTake());
    // Nothing is left to try again.
    EXPECT_FALSE(h.controller->retryFailedTake());
    h.settle();
    EXPECT_EQ(h.inserter->inserted.size(), 1u);
}

TEST(Pipeline, RecogniserErrorIsShownAndTheTakeKept) {
    Harness h;
    h.transcriber->error = "decoder failed";
    feed(h, take(1.0, 0.3f));
    EXPECT_EQ(h.phase(), Phase::error("decoder failed"));
    EXPECT_TRUE(h.controller->hasFailedTake());
}

TEST(Pipeline, AFailureBeforeAnyWordsCopiesNothingEvenAfterAGoodTake) {
    // Each take in turn: the good ones are typed, the failing ones keep their take and copy
    // nothing, whatever text an earlier take left behind.
    Harness h;
    for (int round = 0; round < 3; ++round) {
        h.transcriber->error = nullptr;
        feed(h, take(1.0, 0.3f));
        ASSERT_EQ(h.inserter->inserted.size(), static_cast<std::size_t>(round + 1));
        h.advance(8.0, 0.05);
        const int copies = h.pasteboard->changeCount();
        h.transcriber->error = "decoder failed";
        feed(h, take(1.0, 0.3f));
        EXPECT_EQ(h.phase(), Phase::error("decoder failed"));
        EXPECT_EQ(h.pasteboard->changeCount(), copies);
        EXPECT_TRUE(h.controller->hasFailedTake());
        h.advance(1.5);
        ASSERT_EQ(h.phase(), Phase::idle());
    }
}

TEST(Pipeline, RetryingTheKeptTakeShowsTheIndicatorAgainAndOnlyWhenNotBusy) {
    Harness h;
    h.transcriber->error = "decoder failed";
    feed(h, take(1.0, 0.3f));
    ASSERT_TRUE(h.controller->hasFailedTake());
    h.advance(1.5);
    ASSERT_EQ(h.phase(), Phase::idle());
    const int presents = h.hud->presents;

    h.transcriber->error = nullptr;
    h.press();  // busy: a retry now would run two pipelines
    EXPECT_FALSE(h.controller->retryFailedTake());
    h.controller->cancel();
    h.settle();

    EXPECT_TRUE(h.controller->retryFailedTake());
    EXPECT_EQ(h.phase(), Phase::processing());
    EXPECT_EQ(h.hud->presents, presents + 2);  // the press, then the retry
    h.settle();
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    EXPECT_EQ(h.transcriber->lastSamples, 16000u);
}

// With no speech model (its warm-up failed) every take, heard or not, ends in the model's
// message, the footer's short line when there is one; nothing is recognised or kept.
TEST(Pipeline, WithoutAModelEveryTakeSaysSo) {
    struct Case {
        Recording take;
        bool unavailable;  // no model at all, or another failure of the warm-up
        std::string shown;
    };
    const WarmErrorBrief offline{"No speech model offline", "advice"};
    const std::vector<Case> cases{
        {take(0.1, 0.3f), true, "No speech model offline"},     // short: was "Didn't catch that"
        {take(2.0, 0.0001f), true, "No speech model offline"},  // silent
        {take(1.0, 0.3f), true, "No speech model offline"},
        {take(0.1, 0.3f), false, "the whole error"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.transcriber->ready = false;
        // The press tries the model again, and that fails as before.
        if (c.unavailable)
            h.transcriber->warmException = std::make_exception_ptr(
                SpeechModelUnavailable("/models", std::make_exception_ptr(platform::Error("no network"))));
        else
            h.transcriber->warmError = "the whole error";
        if (c.unavailable) h.state.warmErrorBrief = offline;
        h.state.warmError = std::string("the whole error");
        feed(h, c.take);
        EXPECT_GE(h.transcriber->warms, 1) << "the press tried the model again";
        EXPECT_EQ(h.phase(), Phase::error(c.shown));
        EXPECT_EQ(h.transcriber->calls, 0);
        h.advance(1.38);
        EXPECT_EQ(h.phase(), Phase::error(c.shown));
        h.advance(0.04);
        EXPECT_EQ(h.phase(), Phase::idle());
        EXPECT_TRUE(h.history->added.empty());
    }
    {
        // Let go before the press's retry has answered: the model found missing is still missing.
        Harness h;
        h.transcriber->ready = false;
        h.state.warmErrorBrief = offline;
        h.state.warmError = std::string("the whole error");
        h.state.warm = WarmProgress{WarmProgress::Phase::checking, 0};
        h.hotkey->onPress();
        h.main.drain();
        EXPECT_EQ(h.state.warmError.get(), std::nullopt) << "the retry is under way";
        h.controller->finish(take(0.1, 0.3f));
        h.main.drain();
        EXPECT_EQ(h.phase(), Phase::error("No speech model offline"));
    }
    for (const auto phase : {WarmProgress::Phase::checking, WarmProgress::Phase::downloading}) {
        // Still warming with no failure before, or downloading again: a short take is not heard.
        Harness h;
        h.transcriber->ready = false;
        h.state.warm = WarmProgress{phase, 0};
        if (phase == WarmProgress::Phase::downloading) h.state.warmErrorBrief = offline;
        h.hotkey->onPress();
        h.main.drain();
        h.controller->finish(take(0.1, 0.3f));
        h.main.drain();
        EXPECT_EQ(h.phase(), Phase::notHeard(false));
    }
}

TEST(Pipeline, WaitsForTheModelAndFailsOnWarmErrorOrAfter90Seconds) {
    {
        Harness h;
        h.transcriber->ready = false;
        feed(h, take(1.0, 0.3f));
        EXPECT_EQ(h.state.processingNote.get(), std::optional<std::string>("Loading the speech model\u2026"));
        h.advance(5, 0.05);
        h.state.warmError = std::string("network down");
        h.advance(0.1);
        EXPECT_EQ(h.phase(), Phase::error("network down"));
        EXPECT_EQ(h.state.processingNote.get(), std::nullopt);
    }
    {
        Harness h;
        h.transcriber->ready = false;
        feed(h, take(1.0, 0.3f));
        h.advance(89.9, 0.1);
        EXPECT_EQ(h.phase(), Phase::processing());
        h.advance(0.3, 0.05);
        EXPECT_EQ(h.phase(), Phase::error("Took too long. Try again"));
    }
    {
        Harness h;
        h.transcriber->ready = false;
        feed(h, take(1.0, 0.3f));
        h.advance(3, 0.1);
        h.transcriber->ready = true;
        h.advance(0.1);
        EXPECT_EQ(h.state.processingNote.get(), std::nullopt);
        EXPECT_EQ(h.inserter->inserted.size(), 1u);
    }
}

TEST(Pipeline, ReadinessIsReadEvery100MillisecondsAndTheWaitEndsOnlyPast90Seconds) {
    {
        Harness h;
        h.transcriber->ready = false;
        feed(h, take(1.0, 0.3f));
        h.advance(0.05);
        h.transcriber->ready = true;
        h.advance(0.0495, 0.0005);  // 99.5 ms after the release: not read again yet
        EXPECT_EQ(h.transcriber->calls, 0);
        h.advance(0.001, 0.0005);  // read at 100 ms
        EXPECT_EQ(h.transcriber->calls, 1);
    }
    {
        Harness h;
        h.transcriber->ready = false;
        feed(h, take(1.0, 0.3f));
        h.advance(90.05, 0.05);  // read at exactly 90 s: not yet later than the deadline
        EXPECT_EQ(h.phase(), Phase::processing());
        h.advance(0.1, 0.05);
        EXPECT_EQ(h.phase(), Phase::error("Took too long. Try again"));
    }
}

TEST(Pipeline, CancelDuringRecordingStopDropsTheTake) {
    Harness h;
    h.recorder->take = take(1.0, 0.3f);
    h.press();
    h.advance(0.5);  // held past the double-tap window: the release ends the take
    h.hotkey->onRelease();
    h.main.drain();
    ASSERT_EQ(h.bg->jobs.size(), 1u) << "the microphone's stop is not under way";
    ASSERT_TRUE(h.phase().is<Phase::Listening>());
    h.bg->runAll();  // the microphone stops; its take waits on the main queue
    EXPECT_EQ(h.recorder->stops, 1);
    h.controller->cancel();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_EQ(h.transcriber->calls, 0);
    EXPECT_TRUE(h.inserter->inserted.empty());
    EXPECT_TRUE(h.history->added.empty());
}

TEST(Pipeline, EscapeDuringInsertionStopsItsWaitsAndRecordsNothing) {
    Harness h;
    h.inserter->defer = true;
    h.transcriber->result.text = "first take";
    feed(h, take(1.0, 0.3f));
    ASSERT_EQ(h.inserter->inserted.size(), 1u);
    ASSERT_TRUE(h.phase().is<Phase::Processing>());
    EXPECT_TRUE(h.inserter->lastStop.stop_possible());
    EXPECT_FALSE(h.inserter->lastStop.stop_requested());

    h.escape();
    EXPECT_TRUE(h.inserter->lastStop.stop_requested());
    EXPECT_EQ(h.phase(), Phase::idle());

    // A late success report of the cancelled insertion changes nothing.
    h.inserter->pending();
    h.settle();
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_TRUE(h.history->added.empty());
    EXPECT_TRUE(h.pasteboard->string() == std::nullopt || h.pasteboard->string()->empty());
}

TEST(Pipeline, ACancelledInsertionThatReportsLateLeavesTheNextTakeAlone) {
    Harness h;
    h.set(Prefs::Key::keepRecordings, true);
    h.inserter->defer = true;
    h.transcriber->result.text = "first take";
    feed(h, take(1.0, 0.3f));
    auto late = std::move(h.inserter->pending);
    ASSERT_TRUE(late);
    h.escape();

    // The next take runs to the end and keeps its recording.
    h.inserter->defer = false;
    h.transcriber->result.text = "second take";
    feed(h, take(1.0, 0.3f));
    ASSERT_EQ(h.phase(), Phase::done("Second take"));
    ASSERT_EQ(h.history->added.size(), 1u);
    const auto audio = h.state.lastAudio.get();
    ASSERT_TRUE(audio.has_value());

    late();  // the first take's insertion finishes after all
    h.settle();
    EXPECT_EQ(h.phase(), Phase::done("Second take"));
    EXPECT_EQ(h.history->added.size(), 1u);
    EXPECT_EQ(h.history->added[0].text, "Second take");
    EXPECT_EQ(h.state.lastAudio.get(), audio);

    // Also while the next take is listening.
    h.inserter->defer = true;
    feed(h, take(1.0, 0.3f));
    late = std::move(h.inserter->pending);
    h.escape();
    h.press();
    ASSERT_TRUE(h.phase().is<Phase::Listening>());
    late();
    h.settle();
    EXPECT_TRUE(h.phase().is<Phase::Listening>());
    EXPECT_EQ(h.history->added.size(), 1u);
}

TEST(Pipeline, ATakeCancelledWhileItsRecordingIsSavedKeepsTheAudioButNotTheIndicator) {
    Harness h;
    h.set(Prefs::Key::keepRecordings, true);
    h.bg->hold = [&h] { return h.phase().is<Phase::Processing>() && !h.inserter->inserted.empty(); };
    feed(h, take(1.0, 0.3f));
    ASSERT_EQ(h.bg->held.size(), 1u);  // the recording is being saved
    ASSERT_EQ(h.history->added.size(), 1u);
    h.escape();
    h.bg->hold = nullptr;
    h.press();
    ASSERT_TRUE(h.phase().is<Phase::Listening>());
    h.bg->releaseHeld();
    h.settle();
    EXPECT_TRUE(h.phase().is<Phase::Listening>());
    EXPECT_FALSE(h.state.lastAudio.get().has_value());
    ASSERT_EQ(h.history->attached.size(), 1u);
    EXPECT_EQ(h.history->attached[0].first, h.history->added[0].id);
}

TEST(Pipeline, TheLogSaysHowTheTextWentIn) {
    Harness h;
    platform::SystemLog::shared().clear();
    feed(h, take(1.0, 0.3f));
    h.advance(3);
    h.inserter->method = InsertMethod::paste;
    feed(h, take(1.0, 0.3f));
    std::vector<std::string> inserted;
    for (const auto& e : platform::SystemLog::shared().entries(Log::subsystem, platform::SystemLog::Level::info))
        if (e.message.rfind("inserted via", 0) == 0) inserted.push_back(e.message);
    EXPECT_EQ(inserted, (std::vector<std::string>{"inserted via accessibility into Notes", "inserted via paste into Notes"}));
}

TEST(Pipeline, HistoryRecordCarriesTheTakeAndLatency) {
    Harness h;
    h.transcriber->result.text = "  note  ";
    feed(h, take(1.5, 0.3f));
    ASSERT_EQ(h.history->added.size(), 1u);
    const auto& d = h.history->added[0];
    EXPECT_EQ(d.text, "Note");
    EXPECT_EQ(d.appName, "Notes");
    EXPECT_EQ(d.bundleID, std::optional<std::string>("com.example.notes"));
    EXPECT_DOUBLE_EQ(d.seconds, 1.5);
    EXPECT_EQ(d.words, 0);
    EXPECT_EQ(d.latencyMs, std::optional<std::int64_t>(0));
}

TEST(Pipeline, TheDebugLogNamesTheDoubtfulWordsInOrder) {
    // Words below 0.85 confidence are doubtful; one at exactly 0.85 is not.
    const Transcript said{"we ship on monday",
                          {{"\u2581we", 0.1, 0.3, 0.85f},
                           {"\u2581ship", 0.35, 0.55, 0.5f},
                           {"\u2581on", 0.6, 0.8, 0.99f},
                           {"\u2581monday", 0.85, 1.05, 0.84f}}};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestEnvironment outer;
            outer.switchDebugLoggingOn();
            Harness h;
            h.transcriber->result = said;
            feed(h, take(1.0, 0.3f));
            std::fflush(stderr);
            std::_Exit(h.inserter->inserted.size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "doubtful: ship\\(0\\.50\\) monday\\(0\\.84\\)\n");
}

TEST(Pipeline, TheDebugLogHasNoDoubtfulLineWhenNoWordIsDoubtful) {
    const Transcript sure{"we ship", {{"\u2581we", 0.1, 0.3, 0.85f}, {"\u2581ship", 0.35, 0.55, 0.99f}}};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestEnvironment outer;
            outer.switchDebugLoggingOn();
            Harness h;
            h.transcriber->result = sure;
            std::fprintf(stderr, "take begins\n");
            feed(h, take(1.0, 0.3f));
            std::fflush(stderr);
            std::_Exit(h.inserter->inserted.size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "take begins\n([^d]|d[^o]|do[^u])*$");
}

TEST(Pipeline, ARecognitionThatFailsAfterEscapeShowsAndKeepsNothing) {
    Harness h;
    h.transcriber->error = "decoder failed";
    h.bg->hold = [&] { return h.phase().is<Phase::Processing>(); };
    feed(h, take(1.0, 0.3f));
    ASSERT_FALSE(h.bg->held.empty());  // recognition under way
    h.escape();
    ASSERT_EQ(h.phase(), Phase::idle());
    h.bg->hold = nullptr;
    h.bg->releaseHeld();  // the recogniser fails after all
    h.settle();
    EXPECT_EQ(h.phase(), Phase::idle());
    EXPECT_FALSE(h.controller->hasFailedTake());
    EXPECT_EQ(h.pasteboard->changeCount(), 0);
}

}  // namespace
}  // namespace wendlow::test
