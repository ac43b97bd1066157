#include "platform/Audio/AudioInput.hpp"

namespace platform {

namespace {

std::string describe(AudioInputFailure failure, int status, const std::string& detail) {
    auto withStatus = [&](std::string text) {
        text += " (";
        text += detail.empty() ? std::string("status") : detail;
        text += " ";
        text += std::to_string(status);
        text += ").";
        return text;
    };
    switch (failure) {
        case AudioInputFailure::noDevice: return "No audio input device is available.";
        case AudioInputFailure::deviceNotFound:
            return detail.empty() ? "The audio input device is not connected."
                                  : "The audio input device \"" + detail + "\" is not connected.";
        case AudioInputFailure::openFailed: return withStatus("The audio input couldn't be opened");
        case AudioInputFailure::startFailed: return withStatus("The audio input couldn't start");
        case AudioInputFailure::alreadyRunning: return "The audio input is already running.";
        case AudioInputFailure::soundSystemFailed:
            return detail.empty() ? "The sound system did not start." : detail;
    }
    return "Audio input error.";
}

}  // namespace

AudioInputError::AudioInputError(AudioInputFailure failure, int status, const std::string& detail)
    : CaseError(failure, describe(failure, status, detail)), status_(status) {}

std::uint32_t audioDeviceKey(std::string_view uid) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : uid) {
        hash ^= c;
        hash *= 16777619u;
    }
    if (hash == 0 && !uid.empty()) hash = 1;
    return uid.empty() ? 0 : hash;
}

}  // namespace platform
