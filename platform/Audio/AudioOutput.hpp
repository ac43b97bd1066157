#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace platform {

// A sound being played; stop() ends it early (the finished callback is not called then).
class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;
    virtual void stop() = 0;
};

// Plays mono float samples on the default output device.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Starts playing; `onFinished` runs on the audio thread when the last sample was played.
    // nullptr when no output device can be opened.
    virtual std::unique_ptr<AudioPlayback> play(std::vector<float> samples, double sampleRate,
                                                std::function<void()> onFinished) = 0;
};

}  // namespace platform
