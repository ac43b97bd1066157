#pragma once

#include "app/App/AppState.hpp"
#include "app/App/CleanupStages.hpp"
#include "app/App/ControllerPorts.hpp"
#include "app/Engine/Transcriber.hpp"
#include "platform/Clock.hpp"
#include "platform/Error.hpp"
#include "platform/MainQueue.hpp"
#include "platform/Pasteboard/Pasteboard.hpp"
#include "platform/Signal.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace wendlow {

// Drives one dictation at a time from trigger press to inserted text: the take's life
// cycle and timers, the microphone in the background, the recogniser warm-up, the
// pipeline of cleanup stages, insertion, history and the indicator's timed phases.
// Lives on the main queue: every public member must be called there.
class DictationController : public std::enable_shared_from_this<DictationController> {
public:
    enum class StuckCase { model, tooLong };
    class StuckError : public platform::CaseError<StuckCase> {
    public:
        static StuckError model(const std::string& message) { return StuckError(StuckCase::model, message); }
        static StuckError tooLong() { return StuckError(StuckCase::tooLong, "Took too long. Try again"); }

    private:
        using CaseError::CaseError;
    };

    // A cancellable piece of pending work (a timer, a task). Main thread only, except the
    // stop token, which work running elsewhere (an insertion's waits) may watch.
    struct Task {
        bool cancelled = false;
        platform::Timer timer;
        std::stop_source stop;
        void cancel() {
            cancelled = true;
            timer.cancel();
            stop.request_stop();
        }
    };
    using TaskRef = std::shared_ptr<Task>;

    struct Ports {
        std::shared_ptr<HotkeyPort> hotkey;
        std::shared_ptr<RecorderPort> recorder;
        std::shared_ptr<Transcriber> transcriber;
        std::shared_ptr<SmartPort> smart;
        std::shared_ptr<InserterPort> inserter;
        std::shared_ptr<HistoryPort> history;
        std::shared_ptr<RecordingsPort> recordings;
        CleanupStages stages;
        std::function<std::vector<std::string>()> dictionaryTerms;
    };

    struct Environment {
        std::shared_ptr<platform::Clock> clock;
        platform::MainQueue* main = nullptr;  // the process's main queue when null
        std::shared_ptr<Background> background;
        std::shared_ptr<platform::Pasteboard> pasteboard;
        std::function<bool()> accessibilityTrusted;  // absent: trusted
        std::function<bool()> isDragging;            // a recording is dragged out of the indicator
        std::function<void()> warmPacks;             // builds the word-pack index in the background
        std::function<bool(const std::string&)> isWord;  // loads the English word list on first use
        // Subscribes a handler to wake-from-sleep; absent when the system offers none.
        std::function<platform::Subscription(std::function<void()>)> observeWake;
        // Reads an audio file as 16 kHz mono samples (debug "dictate:"); throws on failure.
        std::function<std::vector<float>(const std::filesystem::path&)> load16k;
        // Demo bands for the debug previews: time in seconds, band count.
        std::function<std::vector<float>(double, int)> demoBands;
    };

    static std::shared_ptr<DictationController> create(AppState& state, Ports ports, Environment environment);
    ~DictationController();
    DictationController(const DictationController&) = delete;
    DictationController& operator=(const DictationController&) = delete;

    // The indicator, set by the application after creation.
    void setIndicator(std::shared_ptr<IndicatorPort> hud) { hud_ = std::move(hud); }

    void start();
    void warm();

    void startHandsFree();
    void stopHandsFree();
    void cancel();

    // The indicator's dismiss and copy actions.
    void putAway();
    void copyOffered();

    // One input level from the recorder (main thread).
    void level(float x);

    // A finished take enters the pipeline (the released trigger, or the debug simulation).
    void finish(Recording take);

    // Debug hooks.
    void preview(const std::string& name);
    void simulate(const std::filesystem::path& wav);
    static constexpr const char* sampleText =
        "Can we move the launch review to Wednesday at three? I want the changelog in first.";

    // A take whose recognition failed (too slow, model stuck, recogniser error) is kept here
    // so the words are not lost: it can be run again or saved as a recording.
    bool hasFailedTake() const { return failedTake_.has_value(); }
    const std::optional<Recording>& failedTake() const { return failedTake_; }
    // Runs the kept take through the pipeline again (only when idle or a result is shown).
    bool retryFailedTake();
    // Saves the kept take as a recording; its location, or nothing when saving failed.
    std::optional<std::filesystem::path> saveFailedTake();

    // Runs `op` off the main thread under a time limit and reports on the main thread
    // exactly once: its value, its error, or StuckError::tooLong when the limit passed
    // first (the operation's stop token is then requested; its late outcome is dropped).
    template <class T>
    static void within(platform::Clock& clock, platform::MainQueue& main, Background& background,
                       platform::Duration limit, std::function<T(std::stop_token)> op,
                       std::function<void(T)> onValue, std::function<void(std::exception_ptr)> onError);

    // Read-outs for the application and tests.
    std::int64_t micGen() const { return micGen_; }
    bool locked() const { return locked_; }
    const std::optional<InsertTarget>& target() const { return target_; }
    float levelSmoother() const { return levelSmoother_; }
    bool pipelineRunning() const { return finishTask_ && !finishTask_->cancelled; }

private:
    struct MicStart;
    struct TargetCapture;
    struct PipelineRun;
    friend struct PipelineRun;

    DictationController(AppState& state, Ports ports, Environment environment);
    void wire();

    // The trigger's press and release, at the instant the key event arrived.
    void press(platform::TimePoint at);
    void release(platform::TimePoint at);
    void captureTarget();
    void finish();
    void chord();
    void interrupted();
    void bands(std::vector<float> values);
    void watchActive();
    void updateActive();
    void watchAccessibility();
    void accessibilityTick(TaskRef task, bool last);
    void startLengthCap();
    void show(AppState::Phase phase, platform::Duration duration);
    void dismissTick(TaskRef task, AppState::Phase phase);
    void zeroLevels();
    void animateBands(TaskRef task, int frame, int lastFrame, std::function<void()> atEnd);
    void startPipeline(Recording take, platform::TimePoint releaseInstant, std::optional<InsertTarget> target);
    void prewarmRecorder(platform::Duration delay = {});

    // Posts `fn` to the main queue `delay` from now unless `task` is cancelled by then.
    void after(platform::Duration delay, const TaskRef& task, std::function<void()> fn);
    void watchMicrophone(std::int64_t gen);
    bool listening() const;

    AppState& state_;
    Ports ports_;
    Environment env_;
    platform::MainQueue& main_;
    std::shared_ptr<IndicatorPort> hud_;

    std::optional<InsertTarget> target_;
    bool locked_ = false;
    std::optional<platform::TimePoint> pressStart_;
    TaskRef lockWindow_;
    TaskRef finishTask_;
    TaskRef lengthCap_;
    TaskRef micWait_;  // says so when the take's microphone stays silent
    TaskRef dismiss_;
    float levelSmoother_ = 0;
    TaskRef axWatcher_;
    std::shared_ptr<MicStart> micStart_;
    std::shared_ptr<TargetCapture> targetCapture_;
    std::int64_t micGen_ = 0;
    platform::Subscription wakeObserver_;
    platform::Subscription phaseWatch_;
    TaskRef animation_;
    std::optional<Recording> failedTake_;
};

template <class T>
void DictationController::within(platform::Clock& clock, platform::MainQueue& main, Background& background,
                                 platform::Duration limit, std::function<T(std::stop_token)> op,
                                 std::function<void(T)> onValue, std::function<void(std::exception_ptr)> onError) {
    struct Claim {
        std::mutex mutex;
        bool claimed = false;
        bool take() {
            std::lock_guard lock(mutex);
            if (claimed) return false;
            claimed = true;
            return true;
        }
        std::stop_source stop;
        platform::Timer timer;
    };
    auto claim = std::make_shared<Claim>();
    auto report = [&main, onValue, onError](std::optional<T> value, std::exception_ptr error) {
        main.post([onValue, onError, value = std::move(value), error]() mutable {
            if (error) onError(error);
            else onValue(std::move(*value));
        });
    };
    {
        platform::Timer timer = clock.schedule(limit, [claim, report] {
            if (!claim->take()) return;
            claim->stop.request_stop();
            report(std::nullopt, std::make_exception_ptr(StuckError::tooLong()));
        });
        std::lock_guard lock(claim->mutex);
        claim->timer = timer;
    }
    background.run([claim, op = std::move(op), report] {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(op(claim->stop.get_token()));
        } catch (...) {
            error = std::current_exception();
        }
        if (!claim->take()) return;
        platform::Timer timer;
        {
            std::lock_guard lock(claim->mutex);
            timer = claim->timer;
        }
        timer.cancel();  // the limit no longer matters; its timer would only find the claim taken
        report(std::move(value), error);
    });
}

}  // namespace wendlow
