#include "platform/Audio/SystemAudioInput.hpp"

#include "platform/Audio/PortAudioInput.hpp"
#include "platform/Audio/PulseAudioInput.hpp"

#include <algorithm>
#include <cctype>

namespace platform {

std::optional<AudioInputPath> audioInputPath(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "pulse" || lower == "pulseaudio") return AudioInputPath::soundServer;
    if (lower == "portaudio" || lower == "alsa") return AudioInputPath::portAudio;
    return std::nullopt;
}

SystemAudioInput openSystemAudioInput(const std::string& clientName, std::optional<AudioInputPath> forced) {
    if (forced != AudioInputPath::portAudio) {
        auto pulse = std::make_shared<PulseAudioInput>(clientName);
        if (pulse->connected() || forced == AudioInputPath::soundServer) {
            std::string description = "sound server";
            if (pulse->connected()) description += " at " + pulse->serverName();
            else description += " (not answering)";
            return {std::move(pulse), AudioInputPath::soundServer, std::move(description)};
        }
    }
    return {std::make_shared<PortAudioInput>(), AudioInputPath::portAudio, "PortAudio"};
}

}  // namespace platform
