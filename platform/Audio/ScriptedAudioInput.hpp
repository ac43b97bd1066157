#pragma once

#include "platform/Audio/AudioInput.hpp"

#include <deque>
#include <mutex>

namespace platform {

// An in-memory microphone for tests. The test plays the capture thread: feed() hands the
// samples to the buffer handler on the calling thread, cut into buffers of the opened size.
class ScriptedAudioInput : public AudioInput {
public:
    // A start that fails. Absent uid: the next start fails whatever it opens; otherwise only
    // a start on that device (absent request uid = the default device).
    struct StartFailure {
        std::optional<std::string> uid;
        AudioInputFailure failure = AudioInputFailure::startFailed;
        int status = -9999;
    };

    ScriptedAudioInput() = default;
    // A ready-made device (built-in flag set as given).
    static AudioDevice makeDevice(const std::string& uid, const std::string& name, double sampleRate = 48000,
                                  int channels = 1, bool builtIn = false);

    // Replaces the device list; the default is the device with that uid (absent: none).
    // Runs the configuration handler.
    void setDevices(std::vector<AudioDevice> devices, std::optional<std::string> defaultUid);
    void addDevice(AudioDevice device);
    // Removes a device; when the stream runs on it the stream ends and onInterrupted runs.
    void removeDevice(const std::string& uid);
    void setDefaultDevice(std::optional<std::string> uid);
    // Failures are used up in order by the starts they match.
    void scriptStartFailure(StartFailure failure);
    // Deliver buffers of this many frames instead of the size asked for (0: as asked).
    void setDeliveredFrames(std::size_t frames);
    // Runs the configuration handler, as a hardware change would.
    void changeConfiguration();

    // Delivers interleaved samples in the opened format; returns the frames delivered
    // (0 when not running). A trailing part shorter than a buffer is delivered as it is.
    std::size_t feed(const float* interleaved, std::size_t frames);
    std::size_t feed(const std::vector<float>& interleaved);

    std::vector<AudioStartRequest> startRequests() const;
    int stopCount() const;
    // The uid of the device the stream runs on.
    std::optional<std::string> runningDevice() const;
    CaptureFormat runningFormat() const;

    std::vector<AudioDevice> devices() override;
    std::optional<AudioDevice> defaultDevice() override;
    std::optional<CaptureFormat> deviceFormat(const std::optional<std::string>& uid) override;
    CaptureFormat start(const AudioStartRequest& request, BufferHandler onBuffer, Handler onInterrupted = {}) override;
    void stop() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(Handler handler) override;

private:
    std::optional<AudioDevice> findLocked(const std::optional<std::string>& uid) const;

    mutable std::mutex mutex_;
    std::mutex deliver_;  // held while a handler runs; stop() waits on it
    std::vector<AudioDevice> devices_;
    std::optional<std::string> defaultUid_;
    std::deque<StartFailure> failures_;
    std::size_t deliveredFrames_ = 0;
    std::vector<AudioStartRequest> requests_;
    int stops_ = 0;
    bool running_ = false;
    std::optional<std::string> runningUid_;
    CaptureFormat format_;
    std::size_t frames_ = 0;
    BufferHandler onBuffer_;
    Handler onInterrupted_;
    Handler onConfiguration_;
};

}  // namespace platform
