#include "speech/Shared/AppLogger.hpp"

#include "platform/SystemLog.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace ostrel {

namespace {

std::string& defaultSubsystemStorage() {
    static std::string value = "com.brenvale";
    return value;
}

platform::SystemLog::Level systemType(AppLogger::Level level) {
    using L = platform::SystemLog::Level;
    switch (level) {
        case AppLogger::Level::debug: return L::debug;
        case AppLogger::Level::info: return L::info;
        case AppLogger::Level::notice: return L::notice;  // the system's "default" type
        case AppLogger::Level::warning: return L::error;  // warnings are written with the error type
        case AppLogger::Level::error: return L::error;
        case AppLogger::Level::fault: return L::fault;
    }
    return L::info;
}

// The level that decides whether the line reaches standard error: the message's own, so
// that a process showing warnings but not errors can tell a warning from an error although
// both are stored with the error type.
platform::SystemLog::Level echoType(AppLogger::Level level) {
    return level == AppLogger::Level::warning ? platform::SystemLog::Level::warning : systemType(level);
}

// Local wall-clock time, 24-hour, with milliseconds.
std::string wallClockNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

}  // namespace

std::optional<AppLogger::Level> AppLogger::levelFromRaw(int raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<Level>(raw);
}

const char* AppLogger::levelWord(Level level) {
    switch (level) {
        case Level::debug: return "DEBUG";
        case Level::info: return "INFO";
        case Level::notice: return "NOTICE";
        case Level::warning: return "WARN";
        case Level::error: return "ERROR";
        case Level::fault: return "FAULT";
    }
    return "INFO";
}

std::string AppLogger::defaultSubsystem() { return defaultSubsystemStorage(); }
void AppLogger::setDefaultSubsystem(std::string subsystem) { defaultSubsystemStorage() = std::move(subsystem); }

AppLogger::AppLogger(std::string category) : subsystem_(defaultSubsystem()), category_(std::move(category)) {}
AppLogger::AppLogger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

std::string AppLogger::consoleLine(const std::string& time, Level level, const std::string& category,
                                   const std::string& message) {
    return "[" + time + "] [" + levelWord(level) + "] [Ostrel." + category + "] " + message + "\n";
}

void AppLogger::log(Level level, const std::string& message) const noexcept {
    bool mirror = level >= Level::warning;
    try {
        // The system log keeps every entry; its own echo is not used, so a debug, info or
        // notice line never reaches standard error and a warning is written there once,
        // in the mirror line below. A process that has narrowed the log's echo levels (a
        // command that reports its errors in its own words) keeps the others in the log.
        auto& log = platform::SystemLog::shared();
        log.record(subsystem_, category_, systemType(level), message);
        mirror = mirror && log.claimEcho(subsystem_, category_, echoType(level), message);
    } catch (...) {
    }
    if (mirror) logToConsoleSynchronously(level, category_, message);
}

void AppLogger::logToConsoleSynchronously(Level level, const std::string& category,
                                          const std::string& message) noexcept {
    try {
        const std::string line = consoleLine(wallClockNow(), level, category, message);
        // One write call per line, so lines from different threads never mix.
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0) std::printf("Failed to write to stderr: %s\n", std::strerror(errno));
    } catch (...) {
    }
}

}  // namespace ostrel
