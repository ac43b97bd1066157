#include "app/Capture/QueueInput.hpp"

#include "app/Support/Log.hpp"

#include <utility>

namespace wendlow {

namespace {

std::string failureText(std::int32_t status, const std::string& step) {
    return "The microphone couldn't start (" + step + " " + std::to_string(status) + ").";
}

// An opening failure is the audio queue's "new" step, a failure of the running stream its "start".
QueueInput::Failure failureFrom(const platform::AudioInputError& e) {
    const bool starting = e.errorCase() == platform::AudioInputFailure::startFailed ||
                          e.errorCase() == platform::AudioInputFailure::alreadyRunning;
    const std::int32_t status = e.status() != 0 ? e.status() : -1;
    return QueueInput::Failure(status, starting ? "start" : "new");
}

}  // namespace

QueueInput::Failure::Failure(std::int32_t status, std::string step)
    : platform::Error(failureText(status, step)), status_(status), step_(std::move(step)) {}

QueueInput::QueueInput(std::shared_ptr<platform::AudioInput> input, OnSamples onSamples)
    : input_(std::move(input)), onSamples_(std::make_shared<OnSamples>(std::move(onSamples))) {}

QueueInput::~QueueInput() { stop(); }

void QueueInput::start(const std::optional<std::string>& deviceUID, std::function<void()> onEnded) {
    platform::AudioStartRequest request;
    request.sampleRate = sampleRate;
    request.channels = 1;
    request.framesPerBuffer = blockSamples;
    // The handler holds the callback weakly: once this object is gone it delivers nothing.
    std::weak_ptr<OnSamples> weak = onSamples_;
    auto onBuffer = [weak](const platform::CaptureBuffer& buffer) {
        if (buffer.frames == 0 || buffer.format.channels != 1) return;
        if (auto cb = weak.lock(); cb && *cb) (*cb)(buffer.samples, buffer.frames);
    };
    if (deviceUID) {
        request.deviceUid = deviceUID;
        try {
            input_->start(request, onBuffer, onEnded);
            running_ = true;
            return;
        } catch (const platform::AudioInputError& e) {
            if (e.errorCase() != platform::AudioInputFailure::deviceNotFound) throw failureFrom(e);
            Log::d([&] {
                return "queue input: couldn't select " + *deviceUID + " (" + std::to_string(e.status()) +
                       "); using the system input";
            });
            request.deviceUid.reset();
        }
    }
    try {
        input_->start(request, onBuffer, onEnded);
    } catch (const platform::AudioInputError& e) {
        throw failureFrom(e);
    }
    running_ = true;
}

void QueueInput::stop() {
    if (!running_) return;
    input_->stop();
    running_ = false;
}

}  // namespace wendlow
