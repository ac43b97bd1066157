// The debug previews of the indicator and the simulated dictation of an audio file.

#include "app/App/ControllerSupport.hpp"
#include "app/App/DictationController.hpp"

#include <utility>

namespace wendlow {

using platform::seconds;
using Phase = AppState::Phase;

void DictationController::animateBands(TaskRef task, int frame, int lastFrame, std::function<void()> atEnd) {
    // atEnd set: a simulation, which runs all its frames whatever the phase.
    if (!atEnd && !listening()) return;
    if (env_.demoBands) state_.bands = env_.demoBands(0.05 * frame, 10);
    std::weak_ptr<DictationController> weak = weak_from_this();
    std::shared_ptr<DictationController> strong = atEnd ? shared_from_this() : nullptr;
    after(platform::milliseconds(50), task, [weak, strong, task, frame, lastFrame, atEnd] {
        auto self = strong ? strong : weak.lock();
        if (!self) return;
        if (frame + 1 >= lastFrame) {
            if (atEnd) atEnd();
            return;
        }
        if (!atEnd && !self->listening()) return;
        self->animateBands(task, frame + 1, lastFrame, atEnd);
    });
}

void DictationController::preview(const std::string& name) {
    if (dismiss_) dismiss_->cancel();
    dismiss_.reset();
    if (finishTask_) finishTask_->cancel();
    finishTask_.reset();
    target_ = ports_.inserter->captureTarget();
    zeroLevels();

    auto listen = [&](bool lock) {
        state_.listeningSince = std::chrono::system_clock::now();
        locked_ = lock;
        state_.phase = Phase::listening(lock);
        if (animation_) animation_->cancel();
        animation_ = std::make_shared<Task>();
        animateBands(animation_, 0, 6000, nullptr);
    };
    if (name == "listening") listen(false);
    else if (name == "locked") listen(true);
    else if (name == "processing") state_.phase = Phase::processing();
    else if (name == "done") state_.phase = Phase::done(sampleText);
    else if (name == "audio") {
        std::optional<std::filesystem::path> url;
        if (ports_.recordings) {
            state_.lastAudioName = ports_.recordings->fileName(sampleText);
            try {
                url = ports_.recordings->savePreview(std::vector<float>(16000, 0.0f));
            } catch (...) {
            }
        }
        state_.lastAudio = url;
        state_.phase = Phase::done(sampleText);
    } else if (name == "copy") state_.phase = Phase::copyOffer(sampleText, false);
    else if (name == "copied") state_.phase = Phase::copyOffer(sampleText, true);
    else if (name == "error") state_.phase = Phase::error("Can't type into a password field. Copied instead.");
    else if (name == "notheard") state_.phase = Phase::notHeard(false);
    else if (name == "silent") state_.phase = Phase::notHeard(true);
    else {
        state_.lastAudio = std::nullopt;
        state_.phase = Phase::idle();
        if (hud_) hud_->dismiss();
        return;
    }
    if (hud_) hud_->present(target_);
}

void DictationController::simulate(const std::filesystem::path& wav) {
    if (!state_.phase.get().is<Phase::Idle>()) return;
    if (!env_.load16k) return;
    std::vector<float> samples;
    try {
        samples = env_.load16k(wav);
    } catch (...) {
        return;
    }
    target_ = ports_.inserter->captureTarget();
    zeroLevels();
    state_.listeningSince = std::chrono::system_clock::now();
    state_.phase = Phase::listening(false);
    if (hud_) hud_->present(target_);
    if (animation_) animation_->cancel();
    animation_ = std::make_shared<Task>();
    std::weak_ptr<DictationController> weak = weak_from_this();
    auto take = std::make_shared<Recording>(Recording{std::move(samples), 0.5f});
    auto self = shared_from_this();
    animateBands(animation_, 0, 60, [self, take] { self->finish(std::move(*take)); });
}

}  // namespace wendlow
