#pragma once

#include "platform/Audio/AudioInput.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Which road the machine's microphone takes.
enum class AudioInputPath {
    soundServer,  // the sound server's client interface (PulseAudio, or PipeWire's PulseAudio server)
    portAudio,    // PortAudio over ALSA (and JACK), where no sound server answers
};

struct SystemAudioInput {
    std::shared_ptr<AudioInput> input;
    AudioInputPath path = AudioInputPath::portAudio;
    std::string description;  // for the log: "sound server pulseaudio 16.1 at /run/user/1000/pulse/native"
};

// "pulse" or "portaudio" (any case); absent for anything else.
std::optional<AudioInputPath> audioInputPath(std::string_view name);

// The sound server's interface when a server answers, else PortAudio. `forced` takes one road
// whatever answers (PortAudio still works with a server running, through ALSA's pulse plugin;
// a forced sound server that does not answer gives an input with no devices until it does).
SystemAudioInput openSystemAudioInput(const std::string& clientName, std::optional<AudioInputPath> forced = std::nullopt);

}  // namespace platform
