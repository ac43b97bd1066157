#pragma once

#include "platform/Audio/AudioInput.hpp"
#include "platform/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wendlow {

// The recorder's fallback microphone (also the settings page's meter): the input opened
// directly at 16 kHz mono 32-bit float in 20 ms blocks (320 samples), with no format
// conversion of ours. Blocks reach onSamples on the input's capture thread; the memory is
// the input's own and valid only during the call.
class QueueInput {
public:
    using OnSamples = std::function<void(const float* samples, std::size_t count)>;

    static constexpr double sampleRate = 16000.0;
    static constexpr std::size_t blockSamples = 320;

    // "The microphone couldn't start (<step> <status>)."; step is "new" or "start".
    class Failure : public platform::Error {
    public:
        Failure(std::int32_t status, std::string step);
        std::int32_t status() const noexcept { return status_; }
        const std::string& step() const noexcept { return step_; }

    private:
        std::int32_t status_;
        std::string step_;
    };

    QueueInput(std::shared_ptr<platform::AudioInput> input, OnSamples onSamples);
    ~QueueInput();
    QueueInput(const QueueInput&) = delete;
    QueueInput& operator=(const QueueInput&) = delete;

    // Opens the device with this UID (absent: the system input). A device that can't be
    // selected leaves the queue on the system input. Throws Failure; on return it runs.
    // `onEnded` runs (on any thread) when the stream ends without stop().
    void start(const std::optional<std::string>& deviceUID, std::function<void()> onEnded = {});
    // Stops at once; no block is delivered after it returns. Safe when idle.
    void stop();
    bool isRunning() const { return running_ && input_->isRunning(); }

private:
    std::shared_ptr<platform::AudioInput> input_;
    std::shared_ptr<OnSamples> onSamples_;
    bool running_ = false;
};

}  // namespace wendlow
