#pragma once

#include "platform/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One input-capable audio device as the application sees it.
struct AudioDevice {
    std::uint32_t id = 0;    // stable 32-bit key, derived from uid (the same device gives the same id)
    std::string uid;         // persistent identifier, the value stored as the user's choice
    std::string name;        // display name
    int inputChannels = 0;   // at least 1 for every listed device
    double sampleRate = 0;   // the device's default rate
    bool builtIn = false;    // the machine's own microphone rather than an external or virtual device

    bool operator==(const AudioDevice&) const = default;
};

// The stable 32-bit device key for a uid (FNV-1a); never 0 for a non-empty uid.
std::uint32_t audioDeviceKey(std::string_view uid);

// Rate and channel count of a capture device or stream (interleaved 32-bit floats).
struct CaptureFormat {
    double sampleRate = 0;
    int channels = 0;

    bool valid() const { return sampleRate > 0 && channels >= 1; }
    bool operator==(const CaptureFormat&) const = default;
};

// One block of captured samples, interleaved 32-bit floats. The memory belongs to the
// input and is valid only during the handler call: copy what you keep.
struct CaptureBuffer {
    const float* samples = nullptr;
    std::size_t frames = 0;
    CaptureFormat format;

    // Sample of channel `channel` in frame `frame`.
    float at(std::size_t frame, int channel = 0) const {
        return samples[frame * static_cast<std::size_t>(format.channels) + static_cast<std::size_t>(channel)];
    }
};

// What to open. Absent uid: the system default input. A sample rate or channel count
// of 0 takes the device's own.
struct AudioStartRequest {
    std::optional<std::string> deviceUid;
    double sampleRate = 0;
    int channels = 0;
    std::size_t framesPerBuffer = 512;

    bool operator==(const AudioStartRequest&) const = default;
};

// soundSystemFailed: the audio library itself did not start; the detail says why.
enum class AudioInputFailure { noDevice, deviceNotFound, openFailed, startFailed, alreadyRunning, soundSystemFailed };

class AudioInputError : public CaseError<AudioInputFailure> {
public:
    AudioInputError(AudioInputFailure failure, int status = 0, const std::string& detail = {});
    // The back-end's own status code (0 when there is none).
    int status() const noexcept { return status_; }

private:
    int status_;
};

// A microphone. Buffers arrive on the back-end's own capture thread; the handler must not
// block. Device listing, start and stop are called from one thread at a time.
class AudioInput {
public:
    using BufferHandler = std::function<void(const CaptureBuffer&)>;
    using Handler = std::function<void()>;

    virtual ~AudioInput() = default;

    // Every device with at least one input channel, re-read on each call.
    virtual std::vector<AudioDevice> devices() = 0;
    virtual std::optional<AudioDevice> defaultDevice() = 0;
    // The format a start on this device (absent: the default) would deliver with rate and
    // channels left at 0; absent when there is no such device.
    virtual std::optional<CaptureFormat> deviceFormat(const std::optional<std::string>& uid) = 0;

    // Opens and starts the device; returns the format the buffers will have. Throws
    // AudioInputError. `onInterrupted` runs (on any thread) when the stream ends without
    // stop(), for example because the device went away; isRunning() is false by then.
    virtual CaptureFormat start(const AudioStartRequest& request, BufferHandler onBuffer, Handler onInterrupted = {}) = 0;
    // Stops and closes the stream; no buffer handler runs after it returns. Safe when idle.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Called (on any thread) when the set of devices or the default device changes.
    virtual void setConfigurationChangeHandler(Handler handler) = 0;
};

}  // namespace platform
