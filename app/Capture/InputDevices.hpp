#pragma once

#include "platform/Audio/AudioInput.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// The input-capable audio devices and the user's choice among them (the preference
// "inputDeviceUID": "system" or a device UID). Every function re-reads the device list.
// The overloads without an input use the machine's microphone (systemInput()).
struct InputDevices {
    InputDevices() = delete;

    struct Device {
        std::uint32_t id = 0;
        std::string uid;
        std::string name;
        bool operator==(const Device&) const = default;
    };

    // The machine's audio input, made on first use and kept: the sound server's when one
    // answers, else PortAudio; "WENDLOW_AUDIO_INPUT" set to "pulse" or "portaudio" picks one.
    static std::shared_ptr<platform::AudioInput> systemInput();
    // A new input of its own on the same road (the settings page's meter).
    static std::shared_ptr<platform::AudioInput> makeSystemInput();

    // Every device with at least one input channel, in the order the system lists them.
    static std::vector<Device> all(platform::AudioInput& input);
    // The first built-in device of all().
    static std::optional<Device> builtIn(platform::AudioInput& input);
    static std::optional<Device> device(platform::AudioInput& input, const std::string& uid);
    static std::optional<Device> defaultInput(platform::AudioInput& input);
    // Absent or empty: builtIn(); "system": absent (the system default stays in place);
    // any other text: the device with that UID, else builtIn().
    static std::optional<Device> resolve(platform::AudioInput& input, const std::optional<std::string>& preference);
    // resolve() of the stored "inputDeviceUID".
    static std::optional<Device> resolveStored(platform::AudioInput& input);
    // The stored "inputDeviceUID", absent when unset.
    static std::optional<std::string> storedPreference();
    // A name the sound system gives its routing rather than a microphone ("default",
    // "sysdefault", "pulse", "pipewire"): it names nothing a user could pick out.
    static bool isRoutingAlias(const std::string& name);

    static std::vector<Device> all() { return all(*systemInput()); }
    static std::optional<Device> builtIn() { return builtIn(*systemInput()); }
    static std::optional<Device> device(const std::string& uid) { return device(*systemInput(), uid); }
    static std::optional<Device> defaultInput() { return defaultInput(*systemInput()); }
    static std::optional<Device> resolve(const std::optional<std::string>& preference) {
        return resolve(*systemInput(), preference);
    }
};

}  // namespace wendlow
