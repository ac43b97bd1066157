#pragma once

#include "platform/Audio/AudioOutput.hpp"
#include "platform/Audio/PortAudioLibrary.hpp"

namespace platform {

// AudioOutput over PortAudio's default output device. PortAudio's start-up waits at most
// `startBound` (see portaudio::initialise): past it play() gives nullptr at once.
class PortAudioOutput final : public AudioOutput {
public:
    explicit PortAudioOutput(std::chrono::milliseconds startBound = portaudio::defaultBound)
        : startBound_(startBound) {}

    std::unique_ptr<AudioPlayback> play(std::vector<float> samples, double sampleRate,
                                        std::function<void()> onFinished) override;

private:
    std::chrono::milliseconds startBound_;
};

}  // namespace platform
