#include "ControllerHarness.hpp"
#include "app/App/AppController.hpp"
#include "app/App/ControllerAdapters.hpp"
#include "app/Capture/HotkeyMonitor.hpp"
#include "app/HUD/HUDController.hpp"
#include "app/HUD/HUDGeometry.hpp"
#include "app/HUD/LevelBars.hpp"
#include "app/Store/HistoryStore.hpp"
#include "app/Store/RecordingStore.hpp"
#include "app/Support/Prefs.hpp"
#include "app/UI/RecordingDrag.hpp"
#include "platform/Accessibility/MemoryAccessibility.hpp"
#include "platform/Audio/ScriptedAudioInput.hpp"
#include "platform/Keys/KeyCodes.hpp"
#include "platform/Keys/MemoryKeys.hpp"
#include "platform/TaskPool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <future>
#include <thread>

using namespace wendlow;
using namespace wendlow::test;
using platform::MemoryAccessibility;
using platform::MemoryElement;
using platform::ScreenRect;
using Phase = AppState::Phase;

namespace {

constexpr std::int32_t editorPid = 100, otherPid = 200;

// A desktop with an editor in front, its text field focused ("Hello" before the caret).
struct Desktop {
    std::shared_ptr<MemoryAccessibility> ax = std::make_shared<MemoryAccessibility>();
    std::shared_ptr<platform::MemoryKeySender> keys = std::make_shared<platform::MemoryKeySender>();
    std::shared_ptr<platform::MemoryPasteboard> pasteboard = std::make_shared<platform::MemoryPasteboard>();
    std::shared_ptr<MemoryElement> field = MemoryElement::field(editorPid, "Hello", 5);

    Desktop() {
        MemoryAccessibility::App editor;
        editor.info = {editorPid, "Editor", std::string("org.example.editor")};
        editor.focusedWindow = ScreenRect{10, 20, 800, 600};
        ax->addApp(editor);
        MemoryAccessibility::App other;
        other.info = {otherPid, "Other", std::nullopt};
        ax->addApp(other);
        ax->setFrontmost(editorPid);
        ax->setFocused(field);
    }
    std::shared_ptr<TextInserter> inserter(std::shared_ptr<platform::Clock> clock, platform::MainQueue* main) {
        return std::make_shared<TextInserter>(TextInserter::Backends{ax, keys, pasteboard, std::move(clock), main});
    }
    std::string fieldText() const { return field->value().value_or(""); }
};

// What one insert() reported.
struct Outcome {
    std::optional<InsertMethod> method;
    std::exception_ptr error;
};

class InserterPortTest : public ::testing::Test {
protected:
    TestEnvironment env;
    platform::ManualMainQueue main;
    Desktop desk;
    std::shared_ptr<ManualBackground> bg = std::make_shared<ManualBackground>();
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    TextInserterPort port{desk.inserter(clock, &main), bg};

    InserterPortTest() { Prefs::registerDefaults(); }

    Outcome insert(const std::string& text, const InsertTarget& target) {
        Outcome o;
        port.insert(
            text, target, {}, [&o](InsertMethod m) { o.method = m; }, [&o](std::exception_ptr e) { o.error = e; });
        EXPECT_FALSE(o.method || o.error) << "insert() reported before its background job ran";
        bg->runAll();
        return o;
    }
};

}  // namespace

// MARK: conversions

TEST(ControllerAdapters, InserterTargetsConvertFieldByFieldAndBackWithoutTheElement) {
    auto element = MemoryElement::field(7, "abc", 3);
    struct Case {
        const char* name;
        TextInserter::Target native;
        InsertTarget expected;
    };
    const Case cases[] = {
        {"full",
         {7, "Editor", std::string("org.example.editor"), element, CleanerContext{std::string("abc")},
          ScreenRect{-1280, 30.5, 800, 600}},
         {7, "Editor", std::string("org.example.editor"), true, std::string("abc"),
          InsertTarget::Frame{-1280, 30.5, 800, 600}}},
        {"bare", {9, "app", std::nullopt, nullptr, CleanerContext{}, std::nullopt},
         {9, "app", std::nullopt, false, std::nullopt, std::nullopt}},
        {"caret at start", {3, "Notes", std::nullopt, element, CleanerContext{std::string()}, std::nullopt},
         {3, "Notes", std::nullopt, true, std::string(), std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextInserterPort::convert(c.native), c.expected);
        const TextInserter::Target back = TextInserterPort::convert(c.expected);
        EXPECT_EQ(back.pid, c.native.pid);
        EXPECT_EQ(back.appName, c.native.appName);
        EXPECT_EQ(back.bundleID, c.native.bundleID);
        EXPECT_EQ(back.context, c.native.context);
        EXPECT_EQ(back.windowFrame, c.native.windowFrame);
        EXPECT_EQ(back.element, nullptr);
    }
}

TEST(ControllerAdapters, MethodsAndRecordingsConvert) {
    for (auto [native, port] : {std::pair{TextInserter::Method::accessibility, InsertMethod::accessibility},
                                std::pair{TextInserter::Method::paste, InsertMethod::paste}}) {
        EXPECT_EQ(TextInserterPort::convert(native), port);
        EXPECT_EQ(TextInserterPort::convert(port), native);
    }
    const Recording r = AudioRecorderPort::convert(AudioRecorder::Recording{{0.1f, -0.5f, 0.25f}, 0.75f});
    EXPECT_EQ(r.samples, (std::vector<float>{0.1f, -0.5f, 0.25f}));
    EXPECT_EQ(r.peak, 0.75f);
    EXPECT_TRUE(AudioRecorderPort::convert({}).samples.empty());
}

// MARK: microphone

TEST(ControllerAdapters, RecorderPortForwardsLevelsBandsAndTheInterruptionAndHandsOverTheTake) {
    TestEnvironment env;
    Prefs::registerDefaults();
    platform::ManualMainQueue main;
    auto input = std::make_shared<platform::ScriptedAudioInput>();
    input->setDevices({platform::ScriptedAudioInput::makeDevice("usb", "USB Mic", 16000, 1)}, "usb");
    AudioRecorder::Backends b;
    b.input = input;
    b.clock = std::make_shared<platform::VirtualClock>();
    b.mainQueue = &main;
    b.background = [](std::function<void()> job) { job(); };
    AudioRecorderPort port(std::make_unique<AudioRecorder>(std::move(b)));
    int levels = 0, bands = 0, interruptions = 0;
    port.onLevel = [&levels](float) { ++levels; };
    port.onBands = [&bands](std::vector<float> v) { bands += v.size() == AudioRecorder::bandCount; };
    port.onInterrupted = [&interruptions] { ++interruptions; };

    port.start();
    std::vector<float> audio(16000, 0.25f);
    audio[100] = -0.5f;
    input->feed(audio);
    EXPECT_GT(levels, 0);
    EXPECT_GT(bands, 0);
    input->removeDevice("usb");
    main.drain();
    EXPECT_EQ(interruptions, 1);
    const Recording take = port.stop();
    EXPECT_NEAR(double(take.samples.size()), 16000.0, 40.0);
    EXPECT_FLOAT_EQ(take.peak, 0.5f);
}

// MARK: insertion

TEST_F(InserterPortTest, ACapturedTargetKeepsItsElementSoTheTextIsTypedIntoTheField) {
    const auto target = port.captureTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, (InsertTarget{editorPid, "Editor", std::string("org.example.editor"), true,
                                     std::string("Hello"), InsertTarget::Frame{10, 20, 800, 600}}));
    EXPECT_TRUE(port.hasTextTarget(*target));
    const Outcome o = insert(" world", *target);
    EXPECT_EQ(o.method, InsertMethod::accessibility);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(desk.fieldText(), "Hello world");
    EXPECT_TRUE(desk.keys->sent().empty());
}

TEST_F(InserterPortTest, ATargetThatWasNeverCapturedIsPastedWithoutAnElement) {
    ASSERT_TRUE(port.captureTarget());
    const InsertTarget foreign{editorPid, "Editor", std::nullopt, true, std::nullopt, std::nullopt};
    EXPECT_EQ(port.resolve(foreign).element, nullptr);
    const Outcome o = insert("pasted", foreign);
    EXPECT_EQ(o.method, InsertMethod::paste);
    EXPECT_EQ(desk.fieldText(), "Hello");  // the field was not typed into: the shortcut went out
    EXPECT_EQ(desk.keys->sent().size(), 1u);
    EXPECT_EQ(desk.pasteboard->string(), std::string("pasted"));
}

TEST_F(InserterPortTest, OnlyTheLastFewCapturesAreRemembered) {
    std::vector<InsertTarget> targets;
    for (std::size_t i = 0; i < 5; ++i) {  // four are remembered: the first of five is forgotten
        desk.field->text = std::u16string(i + 1, u'x');  // each capture sees other text before the caret
        desk.field->selection = platform::TextRange{static_cast<std::int64_t>(i + 1), 0};
        targets.push_back(*port.captureTarget());
    }
    EXPECT_EQ(port.resolve(targets.front()).element, nullptr);
    for (std::size_t i = 1; i < targets.size(); ++i) EXPECT_EQ(port.resolve(targets[i]).element, desk.field) << i;
    desk.ax->setFrontmost(std::nullopt);
    EXPECT_EQ(port.captureTarget(), std::nullopt);
}

TEST_F(InserterPortTest, InserterErrorsReachTheFailureHandlerUnchanged) {
    struct Case {
        const char* name;
        std::function<void(Desktop&)> arrange;
        TextInserter::InsertErrorCase expected;
    };
    const Case cases[] = {
        {"secure input", [](Desktop& d) { d.ax->setSecureInputPid(editorPid); },
         TextInserter::InsertErrorCase::secureField},
        {"password field", [](Desktop& d) { d.field->subroleName = std::string(platform::axrole::secureTextField); },
         TextInserter::InsertErrorCase::secureField},
        {"field refuses text, target gone", [](Desktop& d) {
             d.field->settable = false;
             d.ax->quit(editorPid);
             d.ax->setFrontmost(otherPid);
         },
         TextInserter::InsertErrorCase::appNotInFront},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop fresh;
        TextInserterPort p(fresh.inserter(clock, &main), bg);
        const auto target = p.captureTarget();
        ASSERT_TRUE(target);
        c.arrange(fresh);
        Outcome o;
        p.insert(
            "x", *target, {}, [&o](InsertMethod m) { o.method = m; }, [&o](std::exception_ptr e) { o.error = e; });
        bg->runAll();
        EXPECT_FALSE(o.method);
        ASSERT_TRUE(o.error);
        try {
            std::rethrow_exception(o.error);
        } catch (const TextInserter::InsertError& e) {
            EXPECT_EQ(e.errorCase(), c.expected);
            EXPECT_STREQ(e.what(), TextInserter::InsertError::description(c.expected));
        } catch (...) {
            ADD_FAILURE() << "not the inserter's error";
        }
    }
}

TEST_F(InserterPortTest, AStopDuringThePastesWaitsEndsItWithNothingPastedOrTyped) {
    platform::TaskPool pool(1);
    TextInserterPort p(desk.inserter(clock, &main), std::make_shared<TaskPoolBackground>(pool));
    const platform::PasteboardItem userCopy{{"public.utf8-plain-text", "the user's copy"}};
    desk.pasteboard->write({userCopy});
    desk.keys->setHeldModifiers(platform::keys::flagOption);  // the user holds a key: the paste waits
    const InsertTarget foreign{editorPid, "Editor", std::nullopt, true, std::nullopt, std::nullopt};

    std::stop_source stop;
    std::promise<Outcome> reported;
    p.insert(
        "late words", foreign, stop.get_token(), [&](InsertMethod m) { reported.set_value({m, nullptr}); },
        [&](std::exception_ptr e) { reported.set_value({std::nullopt, e}); });
    ASSERT_TRUE(clock->waitForSleepers(1));
    stop.request_stop();
    auto outcome = reported.get_future();
    const bool stopped = outcome.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "the stop did not end the wait";
    // Otherwise let the insertion run out its waits, so the pool can join.
    for (int i = 0; !stopped && i < 100 && outcome.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++i) {
        clock->waitForSleepers(1, std::chrono::milliseconds(100));
        clock->advance(platform::milliseconds(10));
    }
    const Outcome o = outcome.get();
    EXPECT_FALSE(o.method);
    ASSERT_TRUE(o.error);
    EXPECT_THROW(std::rethrow_exception(o.error), platform::Cancelled);
    EXPECT_TRUE(desk.keys->sent().empty());
    EXPECT_EQ(desk.pasteboard->items(), std::vector<platform::PasteboardItem>{userCopy});
    EXPECT_EQ(desk.fieldText(), "Hello");

    // An insertion stopped before its turn does not start, even where no wait would come.
    desk.keys->setHeldModifiers(0);
    const Outcome skipped = [&] {
        Outcome r;
        port.insert(
            "x", *port.captureTarget(), stop.get_token(), [&r](InsertMethod m) { r.method = m; },
            [&r](std::exception_ptr e) { r.error = e; });
        bg->runAll();
        return r;
    }();
    ASSERT_TRUE(skipped.error);
    EXPECT_THROW(std::rethrow_exception(skipped.error), platform::Cancelled);
    EXPECT_EQ(desk.fieldText(), "Hello");
}

// MARK: language-model edit

namespace {

struct EchoModel final : platform::LanguageModel {
    struct Session final : platform::LanguageModelSession {
        void prewarm() override {}
        std::string respond(const std::string& prompt, const platform::GenerationOptions&, std::stop_token) override {
            return instructions == "Return the text unchanged." ? prompt : "So the launch is on Wednesday.";
        }
        std::string instructions;
    };
    Availability availability() const override { return state; }
    std::shared_ptr<platform::LanguageModelSession> makeSession(const std::string& instructions) override {
        std::lock_guard lock(mutex);
        sessions.push_back(instructions);
        auto s = std::make_shared<Session>();
        s->instructions = instructions;
        return s;
    }
    Availability state = Availability::ready();
    std::mutex mutex;
    std::vector<std::string> sessions;
};

}  // namespace

TEST(ControllerAdapters, SmartCleanerPortReadsItsOwnModelAndEditsWithTheGivenStyleAndTerms) {
    TestEnvironment env;
    auto model = std::make_shared<EchoModel>();
    SmartCleanerPort port(SmartCleaner::Environment{model, std::make_shared<platform::VirtualClock>(),
                                                    [](std::function<void()> job) { job(); }});
    EXPECT_TRUE(port.available());
    EXPECT_EQ(port.statusText(), SmartCleaner::Status::of(SmartCleaner::Status::Case::ready).title());

    port.prewarm();
    Style style;
    const std::vector<std::string> terms{"Wendlow", "Ostrel"};
    EXPECT_EQ(port.clean("so the launch is on wednesday", style, terms), "So the launch is on Wednesday.");
    EXPECT_EQ(port.cleaner().dictionary, terms);
    EXPECT_NE(std::find(model->sessions.begin(), model->sessions.end(), SmartCleaner::instructions(style, terms)),
              model->sessions.end());

    model->state = platform::LanguageModel::Availability::unavailable(
        platform::LanguageModel::Unavailable::appleIntelligenceNotEnabled);
    EXPECT_FALSE(port.available());
    EXPECT_EQ(port.statusText(), SmartCleaner::Status::of(SmartCleaner::Status::Case::off).title());
}

// MARK: indicator

namespace {

struct Panel final : HUDPanel {
    std::optional<ScreenRect> frame;
    bool visible = false;
    void setFrame(const ScreenRect& f) override { frame = f; }
    void orderFrontRegardless() override { visible = true; }
    void orderOut() override { visible = false; }
    void setIgnoresMouseEvents(bool) override {}
    bool isVisible() const override { return visible; }
};

struct Screens final : HUDScreens {
    std::vector<ScreenInfo> list;
    std::optional<ScreenPoint> mouse;
    std::vector<ScreenInfo> screens() const override { return list; }
    std::optional<ScreenPoint> mouseLocation() const override { return mouse; }
    std::optional<std::size_t> mainScreen() const override { return std::size_t{0}; }
};

}  // namespace

TEST(ControllerAdapters, HUDIndicatorPresentsOnTheScreenOfTheTargetWindowAndDismisses) {
    TestEnvironment env;
    Prefs::registerDefaults();
    platform::ManualMainQueue main;
    AppState state{&main};
    auto clock = std::make_shared<platform::VirtualClock>();
    auto screens = std::make_shared<Screens>();
    // A primary screen and a taller one on its right; y grows downwards on both.
    const ScreenInfo left{{0, 0, 1280, 800}, {0, 30, 1280, 770}};
    const ScreenInfo right{{1280, 0, 1920, 1200}, {1280, 0, 1920, 1200}};
    screens->list = {left, right};
    screens->mouse = ScreenPoint{100, 100};  // on the left screen
    Panel* panel = nullptr;
    HUDController hud(state, HUDController::Environment{clock, &main, screens, [&panel](AppState&) {
                                                            auto p = std::make_unique<Panel>();
                                                            panel = p.get();
                                                            return p;
                                                        }});
    HUDIndicator indicator(hud);
    const auto onRight = HUDGeometry::panelFrame(right.available, Prefs::hudPosition());
    const auto onLeft = HUDGeometry::panelFrame(left.available, Prefs::hudPosition());
    ASSERT_NE(onRight, onLeft);

    struct Case {
        const char* name;
        std::optional<InsertTarget> target;
        ScreenRect expected;
    };
    InsertTarget lowRight{1, "Editor", std::nullopt, true, std::nullopt, InsertTarget::Frame{1500, 900, 400, 250}};
    InsertTarget noFrame{1, "Editor", std::nullopt, true, std::nullopt, std::nullopt};
    // Low on the right screen: below the left screen's bottom, so a flipped frame would miss it.
    for (const Case& c : {Case{"window on the right screen", lowRight, onRight},
                          Case{"no window frame: under the pointer", noFrame, onLeft},
                          Case{"no target: under the pointer", std::nullopt, onLeft}}) {
        SCOPED_TRACE(c.name);
        indicator.present(c.target);
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->visible);
        EXPECT_EQ(panel->frame, c.expected);
    }
    EXPECT_EQ(HUDIndicator::frame(lowRight), (ScreenRect{1500, 900, 400, 250}));
    EXPECT_EQ(HUDIndicator::frame(noFrame), std::nullopt);

    indicator.dismiss();  // the phase is idle: the panel goes after the hide delay
    clock->advance(platform::seconds(HUDController::hideDelaySeconds + 0.01));
    main.drain();
    EXPECT_FALSE(panel->visible);
}

// MARK: stores and background

TEST(ControllerAdapters, StorePortsForwardToTheStores) {
    TestEnvironment env;
    RecordingStore recordings(env.root() / "Recordings", env.root() / "Drag");
    HistoryStore history(env.root() / "support", recordings);
    HistoryStorePort historyPort(history);
    RecordingStorePort recordingsPort(recordings);

    Dictation d;
    d.id = platform::Uuid::random();
    d.text = "three words here";
    d.date = std::chrono::system_clock::now();
    d.appName = "Editor";
    historyPort.add(d);
    ASSERT_EQ(history.all().size(), 1u);
    EXPECT_EQ(history.all()[0].text, "three words here");

    EXPECT_EQ(recordingsPort.fileName("Hello world"), RecordingStore::fileName("Hello world"));
    std::vector<float> padded(16000, 0.0f);
    padded.insert(padded.end(), 8000, 0.3f);
    EXPECT_EQ(recordingsPort.tightened(padded, 16000), RecordingStore::tightened(padded, 16000));

    const auto url = recordingsPort.save(std::vector<float>(1600, 0.1f), d.id);
    EXPECT_TRUE(std::filesystem::exists(url));
    EXPECT_EQ(recordings.url(d.id), url);
    const std::filesystem::path elsewhere = env.root() / "elsewhere.m4a";
    historyPort.attachAudio(d.id, elsewhere);
    ASSERT_EQ(history.entries.get().size(), 1u);
    EXPECT_EQ(history.entries.get()[0].audioURL, elsewhere);
}

TEST(ControllerAdapters, TaskPoolBackgroundRunsJobsOnItsPool) {
    platform::TaskPool pool(1);
    TaskPoolBackground background(pool);
    std::promise<std::thread::id> ran;
    background.run([&ran] { ran.set_value(std::this_thread::get_id()); });
    auto f = ran.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(f.get(), std::this_thread::get_id());
}

TEST(ControllerAdapters, TheProductionEnvironmentBindsTheProcessServices) {
    TestEnvironment env;
    auto pasteboard = std::make_shared<platform::MemoryPasteboard>();
    const auto e = productionEnvironment(pasteboard);
    EXPECT_EQ(e.main, &platform::MainQueue::shared());
    EXPECT_EQ(e.pasteboard, pasteboard);
    ASSERT_TRUE(e.clock && e.background && e.accessibilityTrusted && e.warmPacks && e.isWord && e.load16k);
    EXPECT_FALSE(e.observeWake);  // this desktop reports no wake from sleep
    ASSERT_TRUE(e.isDragging);
    DragSourceView::isDragging = true;
    EXPECT_TRUE(e.isDragging());
    DragSourceView::isDragging = false;
    EXPECT_FALSE(e.isDragging());
    ASSERT_TRUE(e.demoBands);
    EXPECT_EQ(e.demoBands(1.5, 10), DemoBands::at(1.5, 10));
    EXPECT_ANY_THROW(e.load16k(env.root() / "missing.wav"));
}

// MARK: the whole take

namespace {

// A dictation controller over the real trigger-key monitor (on a scripted key tap), the
// real recorder (on a scripted audio input), the real inserter (on a scripted desktop) and
// a real history in a temporary folder; the recogniser answers "hello world".
struct RealRig {
    TestEnvironment env;
    platform::ManualMainQueue main;
    AppState state{&main};
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<ManualBackground> bg = std::make_shared<ManualBackground>();
    std::shared_ptr<platform::ScriptedAudioInput> input = std::make_shared<platform::ScriptedAudioInput>();
    std::shared_ptr<platform::MemoryKeyTap> tap = std::make_shared<platform::MemoryKeyTap>();
    Desktop desk;
    RecordingStore recordings{env.root() / "Recordings", env.root() / "Drag"};
    HistoryStore history{env.root() / "support", recordings};
    std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>();
    std::shared_ptr<FakeIndicator> indicator = std::make_shared<FakeIndicator>();
    std::shared_ptr<HotkeyMonitorPort> hotkey;
    std::unique_ptr<AppController> app;

    RealRig() {
        Prefs::registerDefaults();
        platform::Defaults::standard().set(Prefs::Key::keepRecordings, false);
        input->setDevices({platform::ScriptedAudioInput::makeDevice("builtin", "Microphone", 48000, 1, true)},
                          "builtin");

        AudioRecorder::Backends audio;
        audio.input = input;
        audio.clock = clock;
        audio.mainQueue = &main;
        audio.background = [](std::function<void()> job) { job(); };
        HotkeyMonitor::Backends keys;
        keys.tap = tap;
        keys.mainQueue = &main;
        hotkey = std::make_shared<HotkeyMonitorPort>(std::make_unique<HotkeyMonitor>(std::move(keys)));

        DictationController::Ports ports;
        ports.recorder = std::make_shared<AudioRecorderPort>(std::make_unique<AudioRecorder>(std::move(audio)));
        ports.transcriber = transcriber;
        ports.inserter = std::make_shared<TextInserterPort>(desk.inserter(clock, &main), bg);
        ports.history = std::make_shared<HistoryStorePort>(history);
        ports.recordings = std::make_shared<RecordingStorePort>(recordings);
        // The rule stages run as in the application; the casing, the full stop and the
        // fitting to the caret are pinned, so the outcome does not follow their rules.
        ports.stages = CleanupStages::standard();
        ports.stages.grammar = [](const std::string& t, const Style&) { return t; };
        ports.stages.finish = [](const Style&, const std::string& t) { return t; };
        ports.stages.fit = [](const std::string& t, const std::optional<std::string>& before, const Style&) {
            return before && !before->empty() && before->back() != ' ' ? " " + t : t;
        };
        ports.dictionaryTerms = [] { return std::vector<std::string>{}; };
        DictationController::Environment e;
        e.clock = clock;
        e.main = &main;
        e.background = bg;
        e.pasteboard = desk.pasteboard;
        app = makeAppController(state, std::move(ports), std::move(e), hotkey);
        app->setIndicator(indicator);
        settle();
    }
    ~RealRig() {
        app.reset();
        settle();
    }

    void settle() {
        for (int i = 0; i < 1000; ++i)
            if (main.drain() + bg->runAll() == 0) return;
    }
    void advance(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.01)); ++i) {
            clock->advance(platform::milliseconds(10));
            settle();
        }
    }
};

std::vector<float> tone(double seconds, float amplitude) {
    std::vector<float> v(static_cast<std::size_t>(48000 * seconds));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440 * double(i) / 48000));
    return v;
}

}  // namespace

TEST(ControllerWiring, AHeldTriggerRecordsRecognisesTypesIntoTheFieldAndKeepsTheDictation) {
    RealRig rig;
    rig.app->start();
    rig.settle();
    EXPECT_EQ(rig.tap->startCount(), 1);

    namespace keys = platform::keys;
    rig.tap->flagsChanged(keys::kFunction, keys::flagFunction);
    rig.settle();
    ASSERT_TRUE(rig.state.phase.get().is<Phase::Listening>());
    // Shown at the press, and placed again once the target's window is known.
    EXPECT_EQ(rig.indicator->presents, 2);
    EXPECT_TRUE(rig.hotkey->monitor().shared().active);
    ASSERT_TRUE(rig.input->isRunning());
    rig.input->feed(tone(1.2, 0.3f));
    rig.advance(1.2);
    rig.tap->flagsChanged(keys::kFunction, 0);
    rig.settle();

    EXPECT_EQ(rig.transcriber->calls, 1);
    EXPECT_NEAR(double(rig.transcriber->lastSamples), 1.2 * 16000, 40);
    EXPECT_EQ(rig.desk.fieldText(), "Hello hello world");
    EXPECT_TRUE(rig.desk.keys->sent().empty());  // typed, not pasted
    const auto kept = rig.history.all();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "hello world");
    EXPECT_EQ(kept[0].appName, "Editor");
    EXPECT_EQ(kept[0].bundleID, std::string("org.example.editor"));
    EXPECT_NEAR(kept[0].seconds, 1.2, 0.01);
    EXPECT_TRUE(rig.state.phase.get().is<Phase::Done>());
    EXPECT_FALSE(rig.hotkey->monitor().shared().active);
}

TEST(ControllerWiring, TheShellRearmsAndPausesTheMonitor) {
    RealRig rig;
    rig.app->start();
    rig.app->restartHotkey();
    EXPECT_EQ(rig.tap->startCount(), 2);
    EXPECT_TRUE(rig.tap->isRunning());
    rig.app->setHotkeyPaused(true);
    EXPECT_TRUE(rig.hotkey->monitor().shared().paused);
    namespace keys = platform::keys;
    rig.tap->flagsChanged(keys::kFunction, keys::flagFunction);
    rig.settle();
    EXPECT_TRUE(rig.state.phase.get().is<Phase::Idle>());  // paused: no take
    rig.tap->flagsChanged(keys::kFunction, 0);
    rig.app->setHotkeyPaused(false);
    EXPECT_FALSE(rig.hotkey->monitor().shared().paused);
    rig.app->startHandsFree();
    rig.settle();
    EXPECT_TRUE(rig.state.phase.get().is<Phase::Listening>());
    rig.app->cancel();
    rig.settle();
    EXPECT_FALSE(rig.state.phase.get().is<Phase::Listening>());
}
