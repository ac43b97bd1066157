#include "app/UI/SettingsDevices.hpp"

#include <algorithm>
#include <cctype>

namespace wendlow {

namespace {

SettingsDevices::Device from(const platform::AudioDevice& d) { return {d.id, d.uid, d.name}; }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<SettingsDevices::Device> SettingsDevices::all(platform::AudioInput& input) {
    std::vector<Device> out;
    for (const auto& d : input.devices())
        if (d.inputChannels >= 1 && !d.uid.empty()) out.push_back(from(d));
    return out;
}

std::optional<SettingsDevices::Device> SettingsDevices::builtIn(platform::AudioInput& input) {
    for (const auto& d : input.devices())
        if (d.builtIn && d.inputChannels >= 1 && !d.uid.empty()) return from(d);
    return std::nullopt;
}

std::optional<SettingsDevices::Device> SettingsDevices::defaultInput(platform::AudioInput& input) {
    if (auto d = input.defaultDevice(); d && !d->uid.empty()) return from(*d);
    return std::nullopt;
}

std::optional<SettingsDevices::Device> SettingsDevices::resolve(platform::AudioInput& input,
                                                                const std::string& preference) {
    if (preference.empty()) return builtIn(input);
    if (preference == "system") return std::nullopt;
    for (const auto& d : all(input))
        if (d.uid == preference) return d;
    return builtIn(input);
}

SettingsDevices::Transport SettingsDevices::transport(platform::AudioInput& input, const Device& device) {
    for (const auto& d : input.devices()) {
        if (d.uid != device.uid) continue;
        if (d.builtIn) return Transport::builtIn;
        const std::string uid = lower(d.uid);
        if (uid.find("bluez") != std::string::npos || uid.find("bluetooth") != std::string::npos)
            return Transport::bluetooth;
        return Transport::other;
    }
    return Transport::unknown;
}

}  // namespace wendlow
