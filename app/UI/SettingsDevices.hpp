#pragma once

#include "platform/Audio/AudioInput.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// The input devices as the Settings page and the microphone test see them, and the
// user's choice among them (the "inputDeviceUID" preference: empty for the built-in
// microphone, "system" for the Mac's current input, else a device UID).
struct SettingsDevices {
    SettingsDevices() = delete;

    struct Device {
        std::uint32_t id = 0;
        std::string uid;
        std::string name;
        bool operator==(const Device&) const = default;
    };
    enum class Transport { builtIn, bluetooth, bluetoothLE, other, unknown };

    static std::vector<Device> all(platform::AudioInput& input);
    static std::optional<Device> builtIn(platform::AudioInput& input);
    static std::optional<Device> defaultInput(platform::AudioInput& input);
    // Empty: the built-in microphone; "system": none (the current default input is used);
    // a connected device's UID: that device; any other UID: the built-in microphone.
    static std::optional<Device> resolve(platform::AudioInput& input, const std::string& preference);
    // How the device is attached. The desktop's sound server names Bluetooth sources "bluez…".
    static Transport transport(platform::AudioInput& input, const Device& device);
};

}  // namespace wendlow
