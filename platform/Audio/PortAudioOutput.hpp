#pragma once

#include "platform/Audio/AudioOutput.hpp"

namespace platform {

// AudioOutput over PortAudio's default output device.
class PortAudioOutput final : public AudioOutput {
public:
    std::unique_ptr<AudioPlayback> play(std::vector<float> samples, double sampleRate,
                                        std::function<void()> onFinished) override;
};

}  // namespace platform
