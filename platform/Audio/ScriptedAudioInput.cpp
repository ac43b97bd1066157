#include "platform/Audio/ScriptedAudioInput.hpp"

#include <algorithm>
#include <utility>

namespace platform {

AudioDevice ScriptedAudioInput::makeDevice(const std::string& uid, const std::string& name, double sampleRate,
                                           int channels, bool builtIn) {
    return AudioDevice{audioDeviceKey(uid), uid, name, channels, sampleRate, builtIn};
}

void ScriptedAudioInput::setDevices(std::vector<AudioDevice> devices, std::optional<std::string> defaultUid) {
    {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
        defaultUid_ = std::move(defaultUid);
    }
    changeConfiguration();
}

void ScriptedAudioInput::addDevice(AudioDevice device) {
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(std::move(device));
    }
    changeConfiguration();
}

void ScriptedAudioInput::removeDevice(const std::string& uid) {
    Handler interrupted;
    {
        std::lock_guard deliver(deliver_);
        std::lock_guard lock(mutex_);
        std::erase_if(devices_, [&](const AudioDevice& d) { return d.uid == uid; });
        if (defaultUid_ == uid) defaultUid_.reset();
        if (running_ && runningUid_ == uid) {
            running_ = false;
            runningUid_.reset();
            onBuffer_ = nullptr;
            interrupted = std::exchange(onInterrupted_, nullptr);
        }
    }
    changeConfiguration();
    if (interrupted) interrupted();
}

void ScriptedAudioInput::setDefaultDevice(std::optional<std::string> uid) {
    {
        std::lock_guard lock(mutex_);
        defaultUid_ = std::move(uid);
    }
    changeConfiguration();
}

void ScriptedAudioInput::scriptStartFailure(StartFailure failure) {
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(failure));
}

void ScriptedAudioInput::setDeliveredFrames(std::size_t frames) {
    std::lock_guard lock(mutex_);
    deliveredFrames_ = frames;
}

void ScriptedAudioInput::changeConfiguration() {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        handler = onConfiguration_;
    }
    if (handler) handler();
}

std::size_t ScriptedAudioInput::feed(const float* interleaved, std::size_t frames) {
    // The handler is called in place (never copied) so that delivery allocates nothing;
    // it only changes under deliver_, which this call holds.
    std::lock_guard deliver(deliver_);
    CaptureFormat format;
    std::size_t chunk = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || !onBuffer_) return 0;
        format = format_;
        chunk = frames_;
    }
    const auto channels = static_cast<std::size_t>(format.channels);
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n = std::min(chunk, frames - done);
        onBuffer_(CaptureBuffer{interleaved + done * channels, n, format});
        done += n;
    }
    return done;
}

std::size_t ScriptedAudioInput::feed(const std::vector<float>& interleaved) {
    CaptureFormat format = runningFormat();
    if (!format.valid()) return 0;
    return feed(interleaved.data(), interleaved.size() / static_cast<std::size_t>(format.channels));
}

std::vector<AudioStartRequest> ScriptedAudioInput::startRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedAudioInput::stopCount() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

std::optional<std::string> ScriptedAudioInput::runningDevice() const {
    std::lock_guard lock(mutex_);
    return runningUid_;
}

CaptureFormat ScriptedAudioInput::runningFormat() const {
    std::lock_guard lock(mutex_);
    return running_ ? format_ : CaptureFormat{};
}

std::optional<AudioDevice> ScriptedAudioInput::findLocked(const std::optional<std::string>& uid) const {
    const std::optional<std::string>& wanted = uid ? uid : defaultUid_;
    if (!wanted) return std::nullopt;
    for (const auto& d : devices_)
        if (d.uid == *wanted) return d;
    return std::nullopt;
}

std::vector<AudioDevice> ScriptedAudioInput::devices() {
    std::lock_guard lock(mutex_);
    std::vector<AudioDevice> out;
    for (const auto& d : devices_)
        if (d.inputChannels >= 1) out.push_back(d);
    return out;
}

std::optional<AudioDevice> ScriptedAudioInput::defaultDevice() {
    std::lock_guard lock(mutex_);
    return findLocked(std::nullopt);
}

std::optional<CaptureFormat> ScriptedAudioInput::deviceFormat(const std::optional<std::string>& uid) {
    std::lock_guard lock(mutex_);
    auto device = findLocked(uid);
    if (!device) return std::nullopt;
    return CaptureFormat{device->sampleRate, device->inputChannels};
}

CaptureFormat ScriptedAudioInput::start(const AudioStartRequest& request, BufferHandler onBuffer,
                                      Handler onInterrupted) {
    std::lock_guard deliver(deliver_);
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (running_) throw AudioInputError(AudioInputFailure::alreadyRunning);
    auto device = findLocked(request.deviceUid);
    auto failure = std::find_if(failures_.begin(), failures_.end(), [&](const StartFailure& f) {
        return !f.uid || (device && *f.uid == device->uid) || (!device && f.uid == request.deviceUid);
    });
    if (failure != failures_.end()) {
        StartFailure f = *failure;
        failures_.erase(failure);
        throw AudioInputError(f.failure, f.status, f.failure == AudioInputFailure::deviceNotFound ? f.uid.value_or("") : "");
    }
    if (!device) {
        if (devices_.empty()) throw AudioInputError(AudioInputFailure::noDevice);
        throw AudioInputError(AudioInputFailure::deviceNotFound, 0, request.deviceUid.value_or(""));
    }
    if (device->inputChannels < 1) throw AudioInputError(AudioInputFailure::openFailed, -9998, "no input channels");
    format_ = CaptureFormat{request.sampleRate > 0 ? request.sampleRate : device->sampleRate,
                          request.channels > 0 ? request.channels : device->inputChannels};
    frames_ = deliveredFrames_ ? deliveredFrames_ : std::max<std::size_t>(request.framesPerBuffer, 1);
    running_ = true;
    runningUid_ = device->uid;
    onBuffer_ = std::move(onBuffer);
    onInterrupted_ = std::move(onInterrupted);
    return format_;
}

void ScriptedAudioInput::stop() {
    std::lock_guard deliver(deliver_);
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    runningUid_.reset();
    onBuffer_ = nullptr;
    onInterrupted_ = nullptr;
    ++stops_;
}

bool ScriptedAudioInput::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void ScriptedAudioInput::setConfigurationChangeHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    onConfiguration_ = std::move(handler);
}

}  // namespace platform
