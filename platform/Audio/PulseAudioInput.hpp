#pragma once

#include "platform/Audio/AudioInput.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace platform {

// The microphone through the sound server's own client interface (libpulse). It serves
// PulseAudio and PipeWire's PulseAudio server alike. The connection to the server is made at
// construction and kept (it does not open a microphone); a record stream exists only from
// start() to stop(), so the desktop's "microphone in use" indicator is on only then. The
// server's sources are the devices (uid "pulse:" and the source name, the server's own
// description as the name); the server tells when sources come, go or the default changes,
// and a stream whose source goes away ends (onInterrupted). Buffers arrive on the client's
// own thread. A server that goes away is connected again at the next call.
class PulseAudioInput : public AudioInput {
public:
    static constexpr const char* uidPrefix = "pulse:";

    // `clientName` is the name the server shows for this program.
    explicit PulseAudioInput(std::string clientName,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    // Whether a server answered (at construction, or at the last reconnection).
    bool connected() const;
    // The server's own name and version ("pulseaudio 16.1", "PulseAudio (on PipeWire 0.3.65) 15.0.0").
    std::string serverName() const;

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
