#include "app/Capture/InputDevices.hpp"

#include "app/Support/Prefs.hpp"
#include "app/Support/Log.hpp"
#include "platform/Audio/SystemAudioInput.hpp"
#include "platform/Defaults.hpp"

#include <cstdlib>
#include <mutex>

namespace wendlow {

namespace {
InputDevices::Device toDevice(const platform::AudioDevice& d) { return {d.id, d.uid, d.name}; }
}  // namespace

std::shared_ptr<platform::AudioInput> InputDevices::makeSystemInput() {
    const char* forced = std::getenv("WENDLOW_AUDIO_INPUT");
    auto opened = platform::openSystemAudioInput("Wendlow", forced ? platform::audioInputPath(forced) : std::nullopt);
    Log::d([&] { return "audio input: " + opened.description; });
    return std::move(opened.input);
}

std::shared_ptr<platform::AudioInput> InputDevices::systemInput() {
    static std::once_flag once;
    static std::shared_ptr<platform::AudioInput> input;
    std::call_once(once, [] { input = makeSystemInput(); });
    return input;
}

std::vector<InputDevices::Device> InputDevices::all(platform::AudioInput& input) {
    std::vector<Device> out;
    for (const auto& d : input.devices())
        if (d.inputChannels >= 1 && !d.uid.empty() && !d.name.empty()) out.push_back(toDevice(d));
    return out;
}

std::optional<InputDevices::Device> InputDevices::builtIn(platform::AudioInput& input) {
    for (const auto& d : input.devices())
        if (d.inputChannels >= 1 && !d.uid.empty() && !d.name.empty() && d.builtIn) return toDevice(d);
    return std::nullopt;
}

std::optional<InputDevices::Device> InputDevices::device(platform::AudioInput& input, const std::string& uid) {
    for (const auto& d : all(input))
        if (d.uid == uid) return d;
    return std::nullopt;
}

std::optional<InputDevices::Device> InputDevices::defaultInput(platform::AudioInput& input) {
    auto d = input.defaultDevice();
    if (!d || d->uid.empty() || d->name.empty()) return std::nullopt;
    return toDevice(*d);
}

std::optional<InputDevices::Device> InputDevices::resolve(platform::AudioInput& input,
                                                          const std::optional<std::string>& preference) {
    if (!preference || preference->empty()) return builtIn(input);
    if (*preference == "system") return std::nullopt;
    if (auto d = device(input, *preference)) return d;
    return builtIn(input);
}

std::optional<std::string> InputDevices::storedPreference() {
    return platform::Defaults::standard().string(Prefs::Key::inputDeviceUID);
}

bool InputDevices::isRoutingAlias(const std::string& name) {
    return name == "default" || name == "sysdefault" || name == "pulse" || name == "pipewire";
}

std::optional<InputDevices::Device> InputDevices::resolveStored(platform::AudioInput& input) {
    return resolve(input, storedPreference());
}

}  // namespace wendlow
