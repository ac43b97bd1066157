#pragma once

#include "platform/Audio/AudioInput.hpp"
#include "platform/Clock.hpp"
#include "platform/MainQueue.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wendlow {

// The microphone test of the Settings page: opens the chosen input (the chosen device,
// then the default input, then the 16 kHz fallback input), shows its level and a falling
// peak for at most 8 s, and says in one line when the chosen device did not open. Nothing
// is recorded. Main thread only; levels are measured on the capture thread and applied
// on the main queue.
class MicMeterModel {
public:
    static constexpr double autoStopSeconds = 8;
    static constexpr std::size_t tapFrames = 1024;
    static constexpr float peakFall = 0.97f;
    static constexpr const char* showingDefault = "Showing the computer's current input";
    static constexpr const char* couldNotOpen = "Couldn't open the microphone. Try again, or pick another input.";
    static constexpr const char* noInput = "No input";

    // The meter's value of one block: (20 log10 rms + 56) / 50 within 0 and 1, the rms raised
    // to 0.000001; an empty block reads as silence.
    static float level(const float* samples, std::size_t count);
    // Mean square of the first channel of an interleaved buffer.
    static float level(const platform::CaptureBuffer& buffer);

    // `input` is the machine's microphone; the clock and queue default to the process's.
    MicMeterModel(std::shared_ptr<platform::AudioInput> input, std::string deviceUID,
                  std::shared_ptr<platform::Clock> clock = nullptr, platform::MainQueue* main = nullptr);
    ~MicMeterModel();
    MicMeterModel(const MicMeterModel&) = delete;
    MicMeterModel& operator=(const MicMeterModel&) = delete;

    void start();
    void stop();
    void toggle() { testing() ? stop() : start(); }
    // The stored choice changed: a running test moves to the new device.
    void setDeviceUID(const std::string& uid);

    bool testing() const { return open_ != Open::none; }
    float levelValue() const { return level_; }
    float peak() const { return peak_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::string& deviceUID() const { return deviceUID_; }
    // "engine" (first two attempts) or "queue" (the fallback), empty when idle.
    std::string route() const;
    std::string buttonTitle() const { return testing() ? "Stop" : "Test"; }

    // Runs after every change of what the meter shows.
    std::function<void()> onChange;

private:
    enum class Open { none, engine, queue };
    void deliver(float value, unsigned generation);
    platform::AudioInput::BufferHandler measuring(unsigned generation);
    void notify();

    std::shared_ptr<platform::AudioInput> input_;
    std::string deviceUID_;
    std::shared_ptr<platform::Clock> clock_;
    platform::MainQueue& main_;
    Open open_ = Open::none;
    float level_ = 0;
    float peak_ = 0;
    std::optional<std::string> error_;
    platform::Timer stopTask_;
    unsigned generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendlow
