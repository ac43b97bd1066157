#include "app/App/DictationController.hpp"

#include "app/App/ControllerSupport.hpp"
#include "app/Engine/SpeechModelUnavailable.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <chrono>
#include <utility>

namespace wendlow {

using platform::seconds;
using Phase = AppState::Phase;

namespace {

bool doubleTapLock() { return platform::Defaults::standard().boolean(Prefs::Key::doubleTapLock); }

}  // namespace

std::shared_ptr<DictationController> DictationController::create(AppState& state, Ports ports,
                                                                  Environment environment) {
    std::shared_ptr<DictationController> c(new DictationController(state, std::move(ports), std::move(environment)));
    c->wire();
    return c;
}

DictationController::DictationController(AppState& state, Ports ports, Environment environment)
    : state_(state),
      ports_(std::move(ports)),
      env_(std::move(environment)),
      main_(env_.main ? *env_.main : platform::MainQueue::shared()) {
    if (!env_.clock) env_.clock = platform::Clock::steady();
    if (!env_.background) env_.background = std::make_shared<PoolBackground>();
    if (!env_.pasteboard) env_.pasteboard = std::make_shared<platform::MemoryPasteboard>();
}

DictationController::~DictationController() {
    for (auto* t : {&lockWindow_, &finishTask_, &lengthCap_, &dismiss_, &axWatcher_, &animation_})
        if (*t) (*t)->cancel();
}

void DictationController::wire() {
    std::weak_ptr<DictationController> weak = weak_from_this();
    auto& bg = *env_.background;
    if (env_.warmPacks) env_.warmPacks();
    if (env_.isWord) {
        auto isWord = env_.isWord;
        bg.run([isWord] { (void)isWord("warm"); });
    }
    prewarmRecorder();
    if (env_.observeWake) {
        wakeObserver_ = env_.observeWake([weak] {
            if (auto self = weak.lock()) self->prewarmRecorder(seconds(2));
        });
    }
    platform::MainQueue* main = &main_;
    auto& rec = *ports_.recorder;
    rec.onInterrupted = [weak, main] {
        main->post([weak] {
            if (auto self = weak.lock()) self->interrupted();
        });
    };
    rec.onLevel = [weak, main](float x) {
        main->post([weak, x] {
            if (auto self = weak.lock()) self->level(x);
        });
    };
    rec.onBands = [weak, main](std::vector<float> values) {
        main->post([weak, values = std::move(values)]() mutable {
            if (auto self = weak.lock()) self->bands(std::move(values));
        });
    };
    auto& hk = *ports_.hotkey;
    auto onMain = [weak, main](void (DictationController::*member)()) {
        return [weak, main, member] {
            main->post([weak, member] {
                if (auto self = weak.lock()) (self.get()->*member)();
            });
        };
    };
    // The trigger's timing is that of its key events: the instant is taken as the event
    // arrives, not when the main queue gets to it.
    auto clock = env_.clock;
    auto stamped = [weak, main, clock](void (DictationController::*member)(platform::TimePoint)) {
        return [weak, main, clock, member] {
            const auto at = clock->now();
            main->post([weak, member, at] {
                if (auto self = weak.lock()) (self.get()->*member)(at);
            });
        };
    };
    hk.onPress = stamped(&DictationController::press);
    hk.onRelease = stamped(&DictationController::release);
    hk.onEscape = onMain(&DictationController::cancel);
    hk.onChord = onMain(&DictationController::chord);
    watchActive();
}

bool DictationController::listening() const { return state_.phase.get().is<Phase::Listening>(); }

void DictationController::after(platform::Duration delay, const TaskRef& task, std::function<void()> fn) {
    platform::MainQueue* main = &main_;
    task->timer = env_.clock->schedule(delay, [main, task, fn = std::move(fn)] {
        main->post([task, fn] {
            if (!task->cancelled) fn();
        });
    });
}

void DictationController::prewarmRecorder(platform::Duration delay) {
    auto recorder = ports_.recorder;
    auto clock = env_.clock;
    env_.background->run([recorder, clock, delay] {
        try {
            if (delay > platform::Duration::zero()) clock->sleepFor(delay);
            recorder->prewarm();
        } catch (...) {
        }
    });
}

void DictationController::zeroLevels() {
    state_.levels.mutate([](std::vector<float>& v) { std::fill(v.begin(), v.end(), 0.0f); });
    state_.bands.mutate([](std::vector<float>& v) { std::fill(v.begin(), v.end(), 0.0f); });
}

// MARK: the take

void DictationController::press(platform::TimePoint at) {
    if (state_.paused.get()) return;
    const auto mode = Prefs::triggerMode();
    if (mode == Prefs::TriggerMode::toggle && listening()) {
        finish();
        return;
    }
    if (mode == Prefs::TriggerMode::hold && doubleTapLock() && lockWindow_ && listening()) {
        lockWindow_->cancel();
        lockWindow_.reset();
        locked_ = true;
        state_.phase = Phase::listening(true);
        return;
    }
    if (locked_ && listening()) {
        finish();
        return;
    }
    const Phase phase = state_.phase.get();
    if (phase.is<Phase::Listening>() || phase.is<Phase::Processing>()) return;
    if (!phase.is<Phase::Idle>()) {
        if (dismiss_) dismiss_->cancel();
        dismiss_.reset();
        state_.phase = Phase::idle();
    }

    // The microphone first: the words spoken as the key goes down belong to the take. Its
    // start is timed from the key event.
    const auto micInstant = at;
    const std::int64_t gen = ++micGen_;
    auto ms = std::make_shared<MicStart>();
    micStart_ = ms;
    {
        auto recorder = ports_.recorder;
        platform::MainQueue* main = &main_;
        env_.background->run([recorder, ms, main] {
            std::exception_ptr error;
            try {
                recorder->start();
            } catch (...) {
                error = std::current_exception();
            }
            main->post([ms, error] { ms->complete(error); });
        });
    }
    pressStart_ = at;
    if (state_.warmError.get()) {
        Log::d("model not loaded; retrying");
        state_.warmError = std::nullopt;
        warm();
    }
    if (finishTask_) finishTask_->cancel();
    finishTask_.reset();
    state_.lastAudio = std::nullopt;
    captureTarget();
    zeroLevels();
    levelSmoother_ = 0;

    std::weak_ptr<DictationController> weak = weak_from_this();
    auto clock = env_.clock;
    ms->whenDone([weak, gen, micInstant, ms, clock] {
        if (!ms->error) {
            Log::timing("mic.start", micInstant, *clock);
            const auto ms_ = wholeMilliseconds(clock->now() - micInstant);
            if (ms_ > 300) Log::d([&] { return "mic took " + std::to_string(ms_) + " ms to open"; });
            return;
        }
        auto self = weak.lock();
        if (!self || self->micGen_ != gen) return;
        const std::string message = describe(ms->error);
        Log::d([&] { return "mic start failed: " + message; });
        if (self->lengthCap_) self->lengthCap_->cancel();
        self->lengthCap_.reset();
        if (self->lockWindow_) self->lockWindow_->cancel();
        self->lockWindow_.reset();
        self->locked_ = false;
        self->show(Phase::error(message), seconds(1.4));
    });

    watchMicrophone(gen);
    locked_ = mode == Prefs::TriggerMode::toggle;
    state_.listeningSince = std::chrono::system_clock::now();
    state_.phase = Phase::listening(locked_);
    startLengthCap();
    if (hud_) hud_->present(target_);
}

// The target is read off the main queue: the accessibility bus may keep a call waiting for
// as long as its time-out, and this process's own part of the bus answers on the main
// queue. The take does not wait for it; its text does (see finish).
void DictationController::captureTarget() {
    target_ = std::nullopt;
    auto capture = std::make_shared<TargetCapture>();
    targetCapture_ = capture;
    auto inserter = ports_.inserter;
    platform::MainQueue* main = &main_;
    auto clock = env_.clock;
    const auto began = clock->now();
    env_.background->run([inserter, capture, main] {
        std::optional<InsertTarget> target;
        try {
            target = inserter->captureTarget();
        } catch (...) {
            // An unreadable desktop: no application to type into.
        }
        main->post([capture, target = std::move(target)]() mutable { capture->complete(std::move(target)); });
    });
    std::weak_ptr<DictationController> weak = weak_from_this();
    capture->whenDone([weak, capture, clock, began] {
        auto self = weak.lock();
        if (!self || self->targetCapture_ != capture) return;
        Log::timing("target.capture", began, *clock);
        self->target_ = capture->target;
        const auto& target = self->target_;
        if (self->listening() && target && target->windowFrame && self->hud_) self->hud_->present(target);
        const std::string app = target ? target->appName : "?";
        Log::app.info("listening \u2192 %s", app.c_str());
        Log::d([&] {
            std::string ctx = "nil";
            if (target && target->textBeforeCaret) ctx = lastCharacters(*target->textBeforeCaret, 20);
            return "listening \u2192 " + app + " ax=" + (target && target->hasFocusedElement ? "true" : "false") +
                   " ctx=" + ctx;
        });
    });
}

void DictationController::startLengthCap() {
    if (lengthCap_) lengthCap_->cancel();
    lengthCap_ = std::make_shared<Task>();
    std::weak_ptr<DictationController> weak = weak_from_this();
    after(seconds(600), lengthCap_, [weak] {
        auto self = weak.lock();
        if (!self || !self->listening()) return;
        Log::app.info("length cap reached; finishing");
        if (self->lockWindow_) self->lockWindow_->cancel();
        self->lockWindow_.reset();
        self->finish();
    });
}

void DictationController::release(platform::TimePoint at) {
    if (Prefs::triggerMode() != Prefs::TriggerMode::hold) return;
    if (!listening() || locked_) return;
    const platform::Duration held = pressStart_ ? at - *pressStart_ : platform::Duration::zero();
    if (!doubleTapLock() || held >= seconds(0.3)) {
        finish();
        return;
    }
    lockWindow_ = std::make_shared<Task>();
    std::weak_ptr<DictationController> weak = weak_from_this();
    after(seconds(0.38), lockWindow_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->lockWindow_.reset();
        self->finish();
    });
}

void DictationController::startHandsFree() {
    if (listening()) return;
    press(env_.clock->now());
    if (!listening()) return;
    if (lockWindow_) lockWindow_->cancel();
    lockWindow_.reset();
    locked_ = true;
    state_.phase = Phase::listening(true);
}

void DictationController::stopHandsFree() {
    if (lockWindow_) lockWindow_->cancel();
    lockWindow_.reset();
    finish();
}

void DictationController::finish() {
    if (!listening()) return;
    std::weak_ptr<DictationController> weak = weak_from_this();
    const std::int64_t gen = micGen_;
    auto recorder = ports_.recorder;
    auto ms = micStart_;
    platform::MainQueue* main = &main_;
    auto background = env_.background;
    auto proceed = [weak, gen, recorder, main, background] {
        auto self = weak.lock();
        if (!self || self->micGen_ != gen || !self->listening()) return;
        background->run([weak, gen, recorder, main] {
            Recording take;
            try {
                take = recorder->stop();
            } catch (...) {
                // A stop that fails leaves an empty take, which the heard test turns away.
            }
            main->post([weak, gen, take = std::move(take)]() mutable {
                auto self = weak.lock();
                if (!self || self->micGen_ != gen) return;
                self->finish(std::move(take));
                self->prewarmRecorder();
            });
        });
    };
    if (ms) ms->whenDone(proceed);
    else main_.post(proceed);
}

void DictationController::cancel() {
    for (auto* t : {&lockWindow_, &lengthCap_, &finishTask_}) {
        if (*t) (*t)->cancel();
        t->reset();
    }
    const std::int64_t gen = ++micGen_;
    std::weak_ptr<DictationController> weak = weak_from_this();
    auto ms = micStart_;
    auto recorder = ports_.recorder;
    auto background = env_.background;
    auto stopIt = [weak, gen, recorder, background] {
        auto self = weak.lock();
        if (!self || self->micGen_ != gen) return;
        background->run([recorder] {
            try {
                (void)recorder->stop();
            } catch (...) {
            }
            try {
                recorder->prewarm();
            } catch (...) {
            }
        });
    };
    main_.post([ms, stopIt] {
        if (ms) ms->whenDone(stopIt);
        else stopIt();
    });
    locked_ = false;
    state_.processingNote = std::nullopt;
    state_.phase = Phase::idle();
    if (hud_) hud_->dismiss();
    Log::app.info("cancelled");
}

void DictationController::chord() {
    if (listening() && !locked_) cancel();
}

void DictationController::interrupted() {
    if (!listening()) return;
    Log::d("finishing with what was heard");
    if (lockWindow_) lockWindow_->cancel();
    lockWindow_.reset();
    finish();
}

void DictationController::watchMicrophone(std::int64_t gen) {
    state_.microphone = AppState::Microphone::opening;
    if (micWait_) micWait_->cancel();
    micWait_ = std::make_shared<Task>();
    std::weak_ptr<DictationController> weak = weak_from_this();
    after(seconds(1), micWait_, [weak, gen] {
        auto self = weak.lock();
        if (!self || self->micGen_ != gen || !self->listening()) return;
        if (self->state_.microphone.get() != AppState::Microphone::opening) return;
        Log::d("no audio from the microphone 1 s after the press");
        self->state_.microphone = AppState::Microphone::noAudio;
    });
}

void DictationController::level(float x) {
    // Every captured buffer brings a level: audio arrives.
    if (state_.microphone.get() != AppState::Microphone::live) {
        if (listening() && pressStart_) Log::timing("mic.first_audio", *pressStart_, *env_.clock);
        state_.microphone = AppState::Microphone::live;
    }
    float s = levelSmoother_;
    s = x > s ? 0.6f * x + 0.4f * s : 0.2f * x + 0.8f * s;
    levelSmoother_ = s;
    if (listening()) state_.pushLevel(s);
}

void DictationController::bands(std::vector<float> values) {
    if (listening()) state_.bands = std::move(values);
}

void DictationController::watchActive() {
    std::weak_ptr<DictationController> weak = weak_from_this();
    updateActive();
    phaseWatch_ = state_.phase.subscribe([weak](const Phase&) {
        if (auto self = weak.lock()) self->updateActive();
    });
}

void DictationController::updateActive() {
    const Phase& p = state_.phase.get();
    ports_.hotkey->setActive(p.is<Phase::Listening>() || p.is<Phase::Processing>());
}

// MARK: start and warm-up

void DictationController::start() {
    ports_.hotkey->start();
    const auto trusted = [this] { return env_.accessibilityTrusted ? env_.accessibilityTrusted() : true; };
    state_.accessibilityMissing = !trusted();
    watchAccessibility();
    state_.warmError = std::nullopt;
    warm();
    const bool available = ports_.smart && ports_.smart->available();
    state_.smartCleanupAvailable = available;
    if (ports_.smart) {
        const std::string status = ports_.smart->statusText();
        Log::d([&] { return "language model: " + status; });
        if (ports_.smart->available()) ports_.smart->prewarm();
    }
}

void DictationController::watchAccessibility() {
    if (axWatcher_) axWatcher_->cancel();
    axWatcher_ = std::make_shared<Task>();
    const bool last = env_.accessibilityTrusted ? env_.accessibilityTrusted() : true;
    accessibilityTick(axWatcher_, last);
}

void DictationController::accessibilityTick(TaskRef task, bool last) {
    std::weak_ptr<DictationController> weak = weak_from_this();
    after(seconds(2), task, [weak, task, last] {
        auto self = weak.lock();
        if (!self) return;
        const bool trusted = self->env_.accessibilityTrusted ? self->env_.accessibilityTrusted() : true;
        if (trusted != last) {
            self->state_.accessibilityMissing = !trusted;
            Log::d([&] {
                return std::string("accessibility changed \u2192 ") + (trusted ? "true" : "false") +
                       "; reinstalling hotkey";
            });
            self->ports_.hotkey->start();
        }
        if (!task->cancelled) self->accessibilityTick(task, trusted);
    });
}

void DictationController::warm() {
    std::weak_ptr<DictationController> weak = weak_from_this();
    auto transcriber = ports_.transcriber;
    platform::MainQueue* main = &main_;
    env_.background->run([weak, transcriber, main] {
        try {
            transcriber->warm([weak, main](const WarmProgress& p) {
                main->post([weak, p] {
                    if (auto self = weak.lock()) self->state_.warm = p;
                });
            });
        } catch (...) {
            const std::string message = describe(std::current_exception());
            std::optional<WarmErrorBrief> brief;
            try {
                throw;
            } catch (const SpeechModelUnavailable& e) {
                brief = WarmErrorBrief{e.brief(), e.advice()};
            } catch (...) {
            }
            main->post([weak, message, brief] {
                auto self = weak.lock();
                if (!self) return;
                self->state_.warmErrorBrief = brief;
                self->state_.warmError = message;
                Log::asr.error("warm failed: %s", message.c_str());
            });
        }
    });
}

// MARK: timed phases

void DictationController::show(Phase phase, platform::Duration duration) {
    state_.processingNote = std::nullopt;
    state_.phase = phase;
    if (dismiss_) dismiss_->cancel();
    dismiss_ = std::make_shared<Task>();
    std::weak_ptr<DictationController> weak = weak_from_this();
    TaskRef task = dismiss_;
    after(duration, task, [weak, task, phase] {
        if (auto self = weak.lock()) self->dismissTick(task, phase);
    });
}

void DictationController::dismissTick(TaskRef task, Phase phase) {
    if (env_.isDragging && env_.isDragging()) {
        std::weak_ptr<DictationController> weak = weak_from_this();
        after(seconds(0.2), task, [weak, task, phase] {
            if (auto self = weak.lock()) self->dismissTick(task, phase);
        });
        return;
    }
    if (state_.phase.get() == phase) {
        state_.phase = Phase::idle();
        if (hud_) hud_->dismiss();
    }
}

void DictationController::putAway() {
    if (state_.phase.get().is<Phase::Processing>()) {
        cancel();
        return;
    }
    if (dismiss_) dismiss_->cancel();
    dismiss_.reset();
    state_.lastAudio = std::nullopt;
    state_.phase = Phase::idle();
    if (hud_) hud_->dismiss();
}

void DictationController::copyOffered() {
    const Phase phase = state_.phase.get();
    if (const auto* done = phase.as<Phase::Done>()) {
        if (done->text.empty()) return;
        env_.pasteboard->writeString(done->text);
        if (dismiss_) dismiss_->cancel();
        show(phase, seconds(4.0));
    } else if (const auto* offer = phase.as<Phase::CopyOffer>()) {
        env_.pasteboard->writeString(offer->text);
        show(Phase::copyOffer(offer->text, true), seconds(0.9));
    }
}

}  // namespace wendlow
