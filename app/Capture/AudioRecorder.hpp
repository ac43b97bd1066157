#pragma once

#include "platform/Audio/AudioInput.hpp"
#include "platform/Clock.hpp"
#include "platform/Error.hpp"
#include "platform/MainQueue.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

class QueueInput;
class Resampler;
class Spectrum;

// Records one dictation at a time from the input device the user chose ("inputDeviceUID"),
// converting every buffer to 16 kHz mono float, and reports a loudness level per buffer and
// ten spectrum bands about 30 times a second. Built around recovery: the device formats are
// cached ahead of time (prewarm()), a failed start is retried on the built-in microphone,
// then the queue input (16 kHz directly) takes over, and a device that goes away in the
// middle of a recording is reopened in place (or onInterrupted is told).
//
// start(), stop() and prewarm() are called from background tasks, never the main thread.
class AudioRecorder {
public:
    struct Recording {
        std::vector<float> samples;  // 16 kHz mono
        float peak = 0;              // largest absolute sample of the mix of the device's channels
        bool operator==(const Recording&) const = default;
    };

    enum class RecorderErrorCase { noInput };
    class RecorderError : public platform::CaseError<RecorderErrorCase> {
    public:
        explicit RecorderError(RecorderErrorCase c);
    };

    // What the recorder runs on; empty members take the machine's own.
    struct Backends {
        std::shared_ptr<platform::AudioInput> input;  // default: InputDevices::systemInput()
        std::shared_ptr<platform::Clock> clock;       // default: the steady clock
        platform::MainQueue* mainQueue = nullptr;     // default: MainQueue::shared()
        // Runs a job off the calling thread (the restart after a hardware change);
        // default: a thread of its own.
        std::function<void(std::function<void()>)> background;
    };

    static constexpr double outputRate = 16000.0;
    static constexpr std::size_t tapFrames = 512;
    static constexpr std::size_t reservedSamples = 480000;  // 30 s at 16 kHz
    static constexpr int bandCount = 10;

    AudioRecorder();
    explicit AudioRecorder(Backends backends);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Set once, before the first start. onLevel and onBands run on the capture thread and
    // must not block; onInterrupted runs on the main queue.
    std::function<void(float)> onLevel;
    std::function<void(const std::vector<float>&)> onBands;
    std::function<void()> onInterrupted;

    // Throws RecorderError (noInput) or QueueInput::Failure.
    void start();
    Recording stop();
    void prewarm();
    bool isRunning() const { return isRunning_; }
    // The name of the device the preference resolves to, else of the system default.
    std::optional<std::string> inputName() const;

    static std::optional<std::string> currentInputName();
    static std::optional<std::string> currentInputName(platform::AudioInput& input);
    static std::optional<std::string> defaultInputName();
    static std::optional<std::string> defaultInputName(platform::AudioInput& input);
    // The microphone in use named as Settings names it: the device the preference resolves to,
    // else the system default by its name; a default that has only a routing alias for a name
    // is called by the row the user has chosen ("the built-in microphone"), or none.
    static std::optional<std::string> shownInputName();
    static std::optional<std::string> shownInputName(platform::AudioInput& input);

private:
    struct WarmFormat {
        std::uint32_t key = 0;
        platform::CaptureFormat node;
    };
    struct Lifeline;

    void startLocked();
    void startQueue();
    Recording stopLocked();
    bool startEngine(const std::optional<std::string>& uid, std::string& error);
    void consume(const platform::CaptureBuffer& buffer);
    void consumeQueue(const float* samples, std::size_t count);
    void prepare(const platform::CaptureFormat& format);
    void append(const float* samples, std::size_t count, float bufferPeak);
    void configurationChanged();
    void resume();
    std::uint32_t deviceKey() const;
    std::optional<std::string> selectedUid() const;
    float deliverLevel(const float* samples, std::size_t frames, float& bufferPeak);

    std::shared_ptr<platform::AudioInput> input_;
    std::shared_ptr<platform::Clock> clock_;
    platform::MainQueue* mainQueue_;
    std::function<void(std::function<void()>)> background_;
    std::shared_ptr<Lifeline> lifeline_;

    // Capture-thread state (and start(), while no capture runs).
    std::unique_ptr<Spectrum> spectrum_;
    std::unique_ptr<Resampler> converter_;
    std::optional<platform::CaptureFormat> inFormat_;
    std::vector<float> converted_;
    std::vector<float> mixed_;  // the mean of a many-channel buffer's channels
    std::int64_t bandTick_ = 0;
    std::unique_ptr<Spectrum> queueSpectrum_;

    // Guarded by lock_.
    std::mutex lock_;
    std::vector<float> samples_;
    float peak_ = 0;

    // Guarded by setup_.
    std::mutex setup_;
    std::atomic<bool> isRunning_{false};
    std::atomic<bool> needsReset_{false};
    bool engineRunning_ = false;
    bool interruptReported_ = false;
    std::unique_ptr<QueueInput> queueInput_;
    std::optional<WarmFormat> warmFormat_;
};

}  // namespace wendlow
