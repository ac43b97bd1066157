#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wendlow {

// Facts about the machine for the diagnostics report.
struct Support {
    Support() = delete;

    // The machine's model as the firmware reports it (DMI product name, else the device
    // tree's model), text up to the first NUL byte, trimmed; nullopt when unknown.
    static std::optional<std::string> hardwareModel();
    // The same from the first of `sources` that yields a non-empty text.
    static std::optional<std::string> hardwareModel(const std::vector<std::filesystem::path>& sources);
};

}  // namespace wendlow
