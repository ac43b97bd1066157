#include "speech/Diarizer/Offline/Utils/ProfilingLog.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/SystemLog.hpp"
#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

void emitProfileLog(const std::string& message, const std::string& category) {
    // A process that keeps the library's log lines off its console (a command that reports its
    // own problems) keeps these in the log too.
    auto& log = platform::SystemLog::shared();
    if (!log.echoes(platform::SystemLog::Level::info)) {
        log.record(AppLogger::defaultSubsystem(), category, platform::SystemLog::Level::info, "[Profiling] " + message);
        return;
    }
    const std::string line = "[Profiling] " + message + "\n";
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    if (written < 0)
        AppLogger(category).warning(std::string("Failed to write profiling log: ") + std::strerror(errno));
}

std::string formatted(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace ostrel
