// finish(with:) and the pipeline of one heard take: readiness, recognition, words, the
// cleanup stages in their fixed order, fitting, insertion or the copy offer, history and
// the result display. Every step runs on the main queue; the waits hop off it.

#include "app/App/ControllerSupport.hpp"
#include "app/App/DictationController.hpp"
#include "app/Support/Log.hpp"
#include "app/Support/Prefs.hpp"
#include "platform/Defaults.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace wendlow {

using platform::seconds;
using Phase = AppState::Phase;

namespace {

constexpr double sampleRate = 16000.0;

bool pref(const char* key) { return platform::Defaults::standard().boolean(key); }

std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

}  // namespace

struct DictationController::PipelineRun : std::enable_shared_from_this<PipelineRun> {
    std::weak_ptr<DictationController> weak;
    std::shared_ptr<DictationController> c;  // held from the first step on
    TaskRef task;
    Recording take;
    platform::TimePoint release;
    std::optional<InsertTarget> target;

    Style style;
    std::string text;
    std::string finalText;
    std::optional<std::string> trimmed;  // set once the empty test is reached
    platform::TimePoint deadline;

    double length() const { return static_cast<double>(take.samples.size()) / sampleRate; }
    std::vector<std::string> terms() const {
        return c->ports_.dictionaryTerms ? c->ports_.dictionaryTerms() : std::vector<std::string>{};
    }
    const CleanupStages& stages() const { return c->ports_.stages; }

    void begin() {
        c = weak.lock();
        if (!c) return;
        if (c->ports_.transcriber->isReady()) {
            recognise();
            return;
        }
        c->state_.processingNote = std::string("Loading the speech model\u2026");
        deadline = c->env_.clock->now() + seconds(90);
        awaitReady();
    }

    void awaitReady() {
        if (c->ports_.transcriber->isReady()) {
            c->state_.processingNote = std::nullopt;
            recognise();
            return;
        }
        if (task->cancelled) return;
        if (const auto& warmError = c->state_.warmError.get()) {
            // The indicator has room for one line: the error's short form when it has one.
            const auto& brief = c->state_.warmErrorBrief.get();
            fail(std::make_exception_ptr(StuckError::model(brief ? brief->line : *warmError)));
            return;
        }
        if (c->env_.clock->now() > deadline) {
            fail(std::make_exception_ptr(StuckError::tooLong()));
            return;
        }
        auto self = shared_from_this();
        c->after(platform::milliseconds(100), task, [self] { self->awaitReady(); });
    }

    void recognise() {
        auto self = shared_from_this();
        auto transcriber = c->ports_.transcriber;
        auto samples = std::make_shared<const std::vector<float>>(take.samples);
        within<Transcript>(
            *c->env_.clock, c->main_, *c->env_.background, seconds(30),
            [transcriber, samples](std::stop_token) { return transcriber->transcribe(*samples); },
            [self](Transcript t) { self->recognised(std::move(t)); }, [self](std::exception_ptr e) { self->fail(e); });
    }

    void recognised(Transcript transcript) {
        if (task->cancelled) return;
        Log::timing("cum.1_after_asr", release, *c->env_.clock);
        Log::asr.info("transcribed %ld characters", static_cast<long>(characterCount(transcript.text)));
        Log::d([&] { return "raw(" + format("%.1f", length()) + "s): " + transcript.text; });

        if (!transcript.tokens.empty()) {
            auto words = stages().words(transcript.text, transcript.tokens);
            if (std::any_of(words.begin(), words.end(), [](const PipelineWord& w) { return w.confidence < 0.85f; })) {
                Log::d([&] {
                    std::string line = "doubtful:";
                    for (const auto& w : words) {
                        if (!(w.confidence < 0.85f)) continue;
                        line += " " + w.text + "(" + format("%.2f", static_cast<double>(w.confidence)) + ")";
                    }
                    return line;
                });
            }
            if (!platform::Defaults::standard().stringArray(Prefs::Key::packs).empty()) {
                const auto started = c->env_.clock->now();
                words = stages().packsCorrect(words, terms());
                Log::timing("packs.correct", started, *c->env_.clock);
            }
            if (pref(Prefs::Key::pauseParagraphs)) {
                text = stages().paragraphs(words, 1.0);
            } else {
                text.clear();
                for (std::size_t i = 0; i < words.size(); ++i) text += (i ? " " : "") + words[i].text;
            }
        } else {
            text = transcript.text;
        }
        rules();
    }

    void rules() {
        style = stages().currentStyle();
        text = stages().clean(text, style);
        if (pref(Prefs::Key::voiceCommands)) text = stages().commands(text);
        if (pref(Prefs::Key::numbersAsDigits)) text = stages().numbers(text);
        text = stages().joinStops(stages().joinSpoken(text));
        text = stages().vocabulary(terms(), text);
        Log::timing("cum.2_after_rules", release, *c->env_.clock);
        if (!pref(Prefs::Key::smartCleanup) || !c->ports_.smart) {
            polish();
            return;
        }
        auto self = shared_from_this();
        auto smart = c->ports_.smart;
        const auto dictionary = terms();
        const Style s = style;
        const std::string input = text;
        platform::MainQueue* main = &c->main_;
        c->env_.background->run([self, smart, dictionary, s, input, main] {
            std::optional<std::string> edited;
            try {
                edited = smart->clean(input, s, dictionary);
            } catch (...) {
            }
            main->post([self, edited] {
                if (edited) self->text = self->stages().vocabulary(self->terms(), *edited);
                self->polish();
            });
        });
    }

    void polish() {
        Log::timing("cum.3_after_smart", release, *c->env_.clock);
        text = stages().grammar(text, style);
        text = stages().finish(style, text);
        if (pref(Prefs::Key::signOff)) text = stages().signedText(text);

        std::optional<std::string> caret;
        if (Prefs::insertion() != Prefs::Insertion::paste && target) caret = target->textBeforeCaret;
        text = stages().fit(text, caret, style);
        if (!caret && pref(Prefs::Key::leadingSpace) && startsWithWordCharacter(text)) text = " " + text;
        finalText = text;

        trimmed = trimHorizontal(finalText);
        if (task->cancelled) return;
        if (trimmed->empty()) {
            c->show(Phase::notHeard(false), seconds(0.9));
            return;
        }
        insert();
    }

    Dictation record() const {
        Dictation d;
        d.id = platform::Uuid::random();
        d.text = *trimmed;
        d.date = std::chrono::system_clock::now();
        d.appName = target ? target->appName : std::string();
        d.bundleID = target ? target->bundleID : std::nullopt;
        d.seconds = length();
        d.words = 0;
        d.latencyMs = wholeMilliseconds(c->env_.clock->now() - release);
        return d;
    }

    void insert() {
        if (!target) {
            fail(std::make_exception_ptr(platform::Error(noFocusedAppDescription)));
            return;
        }
        if (!c->ports_.inserter->hasTextTarget(*target)) {
            offerCopy();
            return;
        }
        Log::timing("cum.4_before_insert", release, *c->env_.clock);
        auto self = shared_from_this();
        platform::MainQueue* main = &c->main_;
        c->ports_.inserter->insert(
            finalText, *target, task->stop.get_token(),
            [self, main](InsertMethod m) { main->post([self, m] { self->inserted(m); }); },
            [self, main](std::exception_ptr e) { main->post([self, e] { self->fail(e); }); });
    }

    void inserted(InsertMethod method) {
        // A take cancelled while its text was on the way records nothing and leaves the
        // phase, the kept audio and the indicator to whatever came after it.
        if (task->cancelled) return;
        Log::timing("total.release_to_insert", release, *c->env_.clock);
        const char* word = method == InsertMethod::paste ? "paste" : "accessibility";
        Log::insert.info("inserted via %s into %s", word, target->appName.c_str());
        Log::d([&] { return std::string("inserted via ") + word + " into " + target->appName + ": " + finalText; });
        const Dictation d = record();
        c->ports_.history->add(d);
        c->state_.lastAudio = std::nullopt;
        if (!pref(Prefs::Key::keepRecordings)) {
            doneDisplay();
            return;
        }
        auto self = shared_from_this();
        saveRecording(d.id, [self, id = d.id](std::optional<std::filesystem::path> url) {
            auto& ctl = *self->c;
            if (self->task->cancelled) {
                // The dictation is in the history already: it keeps its audio, but a
                // take started since owns the indicator and the last-audio slot.
                if (url) ctl.ports_.history->attachAudio(id, *url);
                return;
            }
            ctl.state_.lastAudioName = ctl.ports_.recordings->fileName(*self->trimmed);
            ctl.state_.lastAudio = url;
            if (url) ctl.ports_.history->attachAudio(id, *url);
            self->doneDisplay();
        });
    }

    // Tightens and saves the take off the main queue; reports the location on the main queue.
    void saveRecording(const platform::Uuid& id, std::function<void(std::optional<std::filesystem::path>)> then) {
        auto recordings = c->ports_.recordings;
        auto samples = take.samples;
        platform::MainQueue* main = &c->main_;
        c->env_.background->run([recordings, samples, id, main, then] {
            std::optional<std::filesystem::path> url;
            try {
                url = recordings->save(recordings->tightened(samples, 16000), id);
            } catch (...) {
            }
            main->post([then, url] { then(url); });
        });
    }

    void doneDisplay() {
        const bool showPreview = pref(Prefs::Key::showPreview);
        const bool hasAudio = c->state_.lastAudio.get().has_value();
        if (!showPreview && !hasAudio) {
            c->state_.phase = Phase::idle();
            if (c->hud_) c->hud_->dismiss();
            return;
        }
        const double ms = hasAudio ? 6000.0 : std::min(2600.0, 700.0 + 12.0 * characterCount(finalText));
        c->show(Phase::done(showPreview ? *trimmed : std::string()), platform::milliseconds(ms));
    }

    void offerCopy() {
        Log::d([&] { return "no text target in " + target->appName + "; offering copy"; });
        const Dictation d = record();
        c->ports_.history->add(d);
        if (pref(Prefs::Key::keepRecordings)) {
            std::weak_ptr<DictationController> w = c;
            auto history = c->ports_.history;
            saveRecording(d.id, [w, history, id = d.id](std::optional<std::filesystem::path> url) {
                if (url && w.lock()) history->attachAudio(id, *url);
            });
        }
        c->show(Phase::copyOffer(*trimmed, false), seconds(8.0));
    }

    void fail(std::exception_ptr error) {
        if (isCancellation(error) || task->cancelled) return;
        const std::string message = describe(error);
        Log::insert.error("insert failed: %s", message.c_str());
        Log::d([&] { return "FAILED: " + message; });
        // A failure before the empty test (recognition, readiness) has no text yet.
        const std::string copied = trimmed.value_or(std::string{});
        if (!copied.empty()) {
            c->env_.pasteboard->writeString(copied);
            c->show(Phase::error(message + ". Copied instead."), seconds(1.6));
            return;
        }
        // No words came out of the take: keep it, so it can be tried again or saved.
        c->failedTake_ = take;
        c->show(Phase::error(message), seconds(1.4));
    }
};

void DictationController::finish(Recording take) {
    if (!listening()) return;
    if (lengthCap_) lengthCap_->cancel();
    lengthCap_.reset();
    const auto releaseInstant = env_.clock->now();
    locked_ = false;
    state_.phase = Phase::processing();

    const double length = static_cast<double>(take.samples.size()) / sampleRate;
    const bool heard = length >= 0.35 && take.peak >= 0.004f;
    // Without a speech model no take can be understood: say that, as the window's footer does,
    // rather than blaming the take. The press retries a failed warm-up; while that retry is
    // still checking, the model found missing before is missing still.
    if (!ports_.transcriber->isReady()) {
        const auto& warmError = state_.warmError.get();
        const auto& brief = state_.warmErrorBrief.get();
        const bool retrying = brief && state_.warm.get().phase == WarmProgress::Phase::checking;
        if (warmError || retrying) {
            const std::string message = brief ? brief->line : *warmError;
            Log::d([&] { return "take without a speech model: " + message; });
            show(Phase::error(message), seconds(1.4));
            return;
        }
    }
    if (!heard) {
        Log::d([&] { return "not heard: " + format("%.2f", length) + "s peak=" + shortestFloat(take.peak); });
        const bool silent = length >= 1.0 && take.peak < 0.0005f;
        show(Phase::notHeard(silent), seconds(silent ? 4.0 : 0.9));
        return;
    }
    // The text needs its target: a take that ends before the target is read waits for it.
    auto capture = targetCapture_;
    if (!capture) {
        startPipeline(std::move(take), releaseInstant, target_);
        return;
    }
    std::weak_ptr<DictationController> weak = weak_from_this();
    const std::int64_t gen = micGen_;
    capture->whenDone([weak, gen, capture, releaseInstant, take = std::move(take)]() mutable {
        auto self = weak.lock();
        if (!self || self->micGen_ != gen || !self->state_.phase.get().is<Phase::Processing>()) return;
        self->startPipeline(std::move(take), releaseInstant, capture->target);
    });
}

void DictationController::startPipeline(Recording take, platform::TimePoint releaseInstant,
                                        std::optional<InsertTarget> target) {
    auto run = std::make_shared<PipelineRun>();
    run->weak = weak_from_this();
    run->task = std::make_shared<Task>();
    run->take = std::move(take);
    run->release = releaseInstant;
    run->target = std::move(target);
    finishTask_ = run->task;
    main_.post([run] { run->begin(); });
}

bool DictationController::retryFailedTake() {
    if (!failedTake_) return false;
    const Phase phase = state_.phase.get();
    if (phase.is<Phase::Listening>() || phase.is<Phase::Processing>()) return false;
    if (dismiss_) dismiss_->cancel();
    dismiss_.reset();
    Recording take = std::move(*failedTake_);
    failedTake_.reset();
    state_.phase = Phase::processing();
    if (hud_) hud_->present(target_);  // the indicator may have gone away since the failure
    startPipeline(std::move(take), env_.clock->now(), target_);
    return true;
}

std::optional<std::filesystem::path> DictationController::saveFailedTake() {
    if (!failedTake_ || !ports_.recordings) return std::nullopt;
    try {
        auto url = ports_.recordings->save(failedTake_->samples, platform::Uuid::random());
        state_.lastAudioName = ports_.recordings->fileName("");
        state_.lastAudio = url;
        return url;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace wendlow
