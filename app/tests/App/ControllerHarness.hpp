#pragma once

// A dictation controller on a virtual clock with a hand-drained main queue, background
// jobs run by the test, and scripted microphone, trigger key, recogniser and insertion.

#include "TestEnvironment.hpp"
#include "app/App/DictationController.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wendlow::test {

class ManualBackground final : public Background {
public:
    void run(std::function<void()> job) override {
        if (hold && hold()) held.push_back(std::move(job));
        else jobs.push_back(std::move(job));
    }
    // Runs queued jobs (and those they queue); returns how many ran.
    int runAll() {
        int n = 0;
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
            ++n;
        }
        return n;
    }
    void releaseHeld() {
        for (auto& j : held) jobs.push_back(std::move(j));
        held.clear();
    }
    std::function<bool()> hold;  // a job queued while it answers true is held back
    std::deque<std::function<void()>> jobs;
    std::vector<std::function<void()>> held;
};

struct FakeRecorder final : RecorderPort {
    void start() override {
        ++starts;
        if (failStart) throw platform::Error(failStart);
    }
    Recording stop() override {
        ++stops;
        return take;
    }
    void prewarm() override { ++prewarms; }
    int starts = 0, stops = 0, prewarms = 0;
    const char* failStart = nullptr;
    Recording take;
};

struct FakeHotkey final : HotkeyPort {
    void start() override { ++starts; }
    void setActive(bool a) override { active = a; }
    int starts = 0;
    bool active = false;
};

struct FakeTranscriber final : Transcriber {
    void warm(const Progress& progress) override {
        ++warms;
        if (warmException) std::rethrow_exception(warmException);
        if (warmError) throw platform::Error(warmError);
        ready = true;
        if (progress) progress({WarmProgress::Phase::ready, 1.0});
    }
    bool isReady() override { return ready; }
    Transcript transcribe(const std::vector<float>& samples) override {
        ++calls;
        lastSamples = samples.size();
        if (error) throw platform::Error(error);
        return result;
    }
    bool ready = true;
    const char* warmError = nullptr;
    std::exception_ptr warmException;  // thrown by warm() before warmError
    const char* error = nullptr;
    int warms = 0, calls = 0;
    std::size_t lastSamples = 0;
    Transcript result{"hello world", {}};
};

struct FakeInserter final : InserterPort {
    std::optional<InsertTarget> captureTarget() override {
        ++captures;
        if (onCapture) onCapture();
        return target;
    }
    bool hasTextTarget(const InsertTarget&) override { return canTakeText; }
    void insert(const std::string& text, const InsertTarget& into, std::stop_token stop,
                std::function<void(InsertMethod)> done, std::function<void(std::exception_ptr)> failed) override {
        inserted.push_back(text);
        insertedInto.push_back(into);
        lastStop = stop;
        if (defer) {
            pending = [done, failed, error = error, method = method] {
                if (error) failed(std::make_exception_ptr(platform::Error(error)));
                else done(method);
            };
            return;
        }
        if (error) failed(std::make_exception_ptr(platform::Error(error)));
        else done(method);
    }
    std::optional<InsertTarget> target = InsertTarget{42, "Notes", "com.example.notes", true, std::nullopt, {}};
    bool canTakeText = true;
    InsertMethod method = InsertMethod::accessibility;  // how the text reports it went in
    const char* error = nullptr;
    int captures = 0;
    std::function<void()> onCapture;  // runs inside each capture (a slow desktop)
    std::vector<std::string> inserted;
    std::vector<InsertTarget> insertedInto;
    // With `defer` set an insertion reports only when the test calls `pending` (a slow paste).
    bool defer = false;
    std::function<void()> pending;
    std::stop_token lastStop;
};

struct FakeIndicator final : IndicatorPort {
    void present(const std::optional<InsertTarget>&) override { ++presents; }
    void dismiss() override { ++dismisses; }
    int presents = 0, dismisses = 0;
};

struct FakeSmart final : SmartPort {
    bool available() override { return isAvailable; }
    std::string statusText() override { return isAvailable ? "ready" : "off"; }
    void prewarm() override { ++prewarms; }
    std::optional<std::string> clean(const std::string& text, const Style&, const std::vector<std::string>&) override {
        seen.push_back(text);
        return answer;
    }
    bool isAvailable = false;
    int prewarms = 0;
    std::optional<std::string> answer;
    std::vector<std::string> seen;
};

struct FakeHistory final : HistoryPort {
    void add(const Dictation& d) override { added.push_back(d); }
    void attachAudio(const platform::Uuid& id, const std::filesystem::path& url) override {
        attached.emplace_back(id, url);
    }
    std::vector<Dictation> added;
    std::vector<std::pair<platform::Uuid, std::filesystem::path>> attached;
};

struct FakeRecordings final : RecordingsPort {
    std::vector<float> tightened(const std::vector<float>& s, int sampleRate) override {
        tightenedAt.push_back(sampleRate);
        return s;
    }
    std::filesystem::path save(const std::vector<float>& s, const platform::Uuid& id) override {
        savedSamples = s.size();
        if (fail) throw platform::Error("disk full");
        return "/recordings/" + id.string() + ".m4a";
    }
    std::string fileName(const std::string& text) override { return text.empty() ? "Voice note.m4a" : "Take.m4a"; }
    std::vector<int> tightenedAt;  // the sample rate of each tightening
    std::optional<std::filesystem::path> savePreview(const std::vector<float>& samples) override {
        ++previews;
        previewSamples = samples;
        return std::filesystem::path("/previews/preview.m4a");
    }
    int previews = 0;
    std::vector<float> previewSamples;  // those of the last preview
    bool fail = false;
    std::size_t savedSamples = 0;
};

// Samples of `seconds` length at a constant level `peak`.
inline Recording take(double seconds, float peak) {
    return Recording{std::vector<float>(static_cast<std::size_t>(seconds * 16000 + 0.5), peak), peak};
}

struct Harness {
    TestEnvironment env;
    platform::ManualMainQueue main;
    AppState state{&main};  // outlives the clock and the background, whose pending work may hold the controller
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<ManualBackground> bg = std::make_shared<ManualBackground>();
    std::shared_ptr<platform::MemoryPasteboard> pasteboard = std::make_shared<platform::MemoryPasteboard>();
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    std::shared_ptr<FakeHotkey> hotkey = std::make_shared<FakeHotkey>();
    std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>();
    std::shared_ptr<FakeInserter> inserter = std::make_shared<FakeInserter>();
    std::shared_ptr<FakeIndicator> hud = std::make_shared<FakeIndicator>();
    std::shared_ptr<FakeSmart> smart = std::make_shared<FakeSmart>();
    std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
    std::shared_ptr<FakeRecordings> recordings = std::make_shared<FakeRecordings>();
    std::vector<std::string> dictionary;
    bool trusted = true;
    bool dragging = false;
    std::vector<std::pair<double, AppState::Phase>> phases;  // virtual seconds, phase
    platform::Subscription phaseLog;
    std::shared_ptr<DictationController> controller;

    explicit Harness(CleanupStages stages = CleanupStages::standard()) {
        Prefs::registerDefaults();
        set(Prefs::Key::showPreview, true);
        DictationController::Ports p;
        p.hotkey = hotkey;
        p.recorder = recorder;
        p.transcriber = transcriber;
        p.smart = smart;
        p.inserter = inserter;
        p.history = history;
        p.recordings = recordings;
        p.stages = std::move(stages);
        p.dictionaryTerms = [this] { return dictionary; };
        DictationController::Environment e;
        e.clock = clock;
        e.main = &main;
        e.background = bg;
        e.pasteboard = pasteboard;
        e.accessibilityTrusted = [this] { return trusted; };
        e.isDragging = [this] { return dragging; };
        e.demoBands = [](double t, int n) { return std::vector<float>(static_cast<std::size_t>(n), (float)t); };
        e.load16k = [](const std::filesystem::path& p) -> std::vector<float> {
            if (p.filename() == "missing.wav") throw platform::Error("cannot open");
            return std::vector<float>(p.filename() == "short.wav" ? 4000 : 32000, 0.2f);
        };
        controller = DictationController::create(state, std::move(p), std::move(e));
        controller->setIndicator(hud);
        phaseLog = state.phase.subscribe([this](const AppState::Phase& ph) { phases.emplace_back(now(), ph); });
        settle();
    }
    ~Harness() {
        phaseLog.reset();
        controller.reset();
        settle();
    }

    template <class T>
    void set(const char* key, T value) {
        platform::Defaults::standard().set(key, value);
    }

    double now() const { return platform::toSeconds(clock->now().time_since_epoch()); }

    // Runs main-queue and background work until both are idle.
    void settle() {
        for (int i = 0; i < 1000; ++i) {
            const int n = main.drain() + bg->runAll();
            if (n == 0) return;
        }
    }
    // Moves virtual time forward in small steps, settling after each.
    void advance(double seconds, double step = 0.01) {
        const auto target = clock->now() + platform::seconds(seconds);
        while (clock->now() < target) {
            const auto d = std::min(platform::seconds(step), target - clock->now());
            clock->advance(d);
            settle();
        }
    }

    void press() {
        hotkey->onPress();
        settle();
    }
    void release() {
        hotkey->onRelease();
        settle();
    }
    void escape() {
        hotkey->onEscape();
        settle();
    }
    void chord() {
        hotkey->onChord();
        settle();
    }
    // A held take of `held` seconds with the recorder returning `recording`.
    void hold(double held, Recording recording) {
        recorder->take = std::move(recording);
        press();
        advance(held);
        release();
    }

    const AppState::Phase& phase() const { return state.phase.get(); }
    // When the phase last became `p` (virtual seconds), or -1.
    double since(const AppState::Phase& p) const {
        for (auto it = phases.rbegin(); it != phases.rend(); ++it)
            if (it->second == p) return it->first;
        return -1;
    }
};

}  // namespace wendlow::test
