#pragma once

#include "platform/Audio/AudioInput.hpp"
#include "platform/Audio/DeviceWatcher.hpp"
#include "platform/Audio/PortAudioLibrary.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace platform {

// Whether a PortAudio device of `hostApi` named `name` is the machine's own microphone: the
// hardware of an ALSA card that is not USB, Bluetooth, HDMI or the loopback card.
bool portAudioLooksBuiltIn(const std::string& hostApi, const std::string& name);

// The microphone through PortAudio. Buffers arrive on PortAudio's callback thread. On a
// machine without a sound device the list is empty and start() fails with noDevice.
// PortAudio cannot watch for hot-plugging itself: a DeviceWatcher (udev's sound devices by
// default) calls the configuration handler when devices come or go, the device list is
// re-read while no stream runs, and a device that fails during a stream ends the stream
// (onInterrupted). The watcher starts with the first configuration handler. PortAudio's own
// start-up waits at most `startBound` (see portaudio::initialise); a start-up that does not
// come back lists no device and fails start() with soundSystemFailed, saying why.
class PortAudioInput : public AudioInput {
public:
    PortAudioInput();
    explicit PortAudioInput(std::shared_ptr<DeviceWatcher> watcher,
                            std::chrono::milliseconds startBound = portaudio::defaultBound);
    ~PortAudioInput() override;
    PortAudioInput(const PortAudioInput&) = delete;
    PortAudioInput& operator=(const PortAudioInput&) = delete;

    std::vector<AudioDevice> devices() override;
    std::optional<AudioDevice> defaultDevice() override;
    std::optional<CaptureFormat> deviceFormat(const std::optional<std::string>& uid) override;
    CaptureFormat start(const AudioStartRequest& request, BufferHandler onBuffer, Handler onInterrupted = {}) override;
    void stop() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(Handler handler) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
