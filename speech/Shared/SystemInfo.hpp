#pragma once

#include "speech/Shared/AppLogger.hpp"

#include <string>

namespace ostrel {

// The one-line host description logged before model loading.
struct SystemInfo {
    static std::string summary();
    // Logs "Host environment: " + summary() once per process, through the first caller's logger.
    static void logOnce(const AppLogger& logger);
};

}  // namespace ostrel
