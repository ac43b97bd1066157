#pragma once

#include "platform/Clock.hpp"
#include "platform/SystemLog.hpp"

#include <chrono>
#include <concepts>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class Defaults;
}

namespace wendlow {

// One category of the application's system log. Messages are printf-style format strings
// (checked by the compiler); pass texts as C strings.
class Logger {
public:
    constexpr Logger(const char* subsystem, const char* category) : subsystem_(subsystem), category_(category) {}

    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void log(platform::SystemLog::Level level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    const char* subsystem() const { return subsystem_; }
    const char* category() const { return category_; }

    // The printf-style text of `format` with `args`.
    static std::string format(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

private:
    void write(platform::SystemLog::Level level, const char* format, va_list args) const
        __attribute__((format(printf, 3, 0)));

    const char* subsystem_;
    const char* category_;
};

// The debug channel: debug lines to standard error and timing lines to standard output,
// each also appended to the debug log file. When off it writes nothing and creates nothing.
class DebugChannel {
public:
    using Sink = std::function<void(std::string_view)>;

    // `logFolder` is created and "wendlow.log" in it opened for appending only when
    // `enabled`; a folder or file that cannot be made leaves the standard streams only.
    // Empty sinks mean the process's standard error and standard output.
    DebugChannel(bool enabled, const std::filesystem::path& logFolder, Sink err = {}, Sink out = {});
    ~DebugChannel();
    DebugChannel(const DebugChannel&) = delete;
    DebugChannel& operator=(const DebugChannel&) = delete;

    bool enabled() const { return enabled_; }
    bool hasFile() const { return fd_ >= 0; }

    void debug(std::string_view message, std::chrono::system_clock::time_point now) const;
    void debug(std::string_view message) const { debug(message, std::chrono::system_clock::now()); }
    void timing(std::string_view stage, platform::Duration elapsed) const;

    // Whether debugging is on: WENDLOW_DEBUG exactly "1", else the "debugLog" preference.
    static bool switchValue(const char* environmentValue, const platform::Defaults& defaults);
    // "[" ISO 8601 UTC time "] " message, line feed.
    static std::string debugLine(std::string_view message, std::chrono::system_clock::time_point now);
    // "stage=" name " ms=" milliseconds as "%.1f" (no line feed).
    static std::string timingLine(std::string_view stage, platform::Duration elapsed);
    // Internet date-time in UTC, whole seconds: 2025-03-01T09:15:42Z.
    static std::string iso8601(std::chrono::system_clock::time_point t);
    static double milliseconds(platform::Duration d);

private:
    void toFile(std::string_view text) const;

    bool enabled_;
    int fd_ = -1;
    Sink err_;
    Sink out_;
};

// The application's logging: four system-log categories, and the debug channel that is
// switched on once per process (environment WENDLOW_DEBUG=1, else the "debugLog" preference).
struct Log {
    Log() = delete;

    static constexpr const char* subsystem = "com.corvenith.wendlow";
    static constexpr Logger app{subsystem, "app"};
    static constexpr Logger audio{subsystem, "audio"};
    static constexpr Logger asr{subsystem, "asr"};
    static constexpr Logger insert{subsystem, "insert"};

    // Computed on first use and kept; changing the preference takes effect at the next launch.
    static bool debugTimings();
    // The debug channel of the process, opened on first use.
    static const DebugChannel& channel();
    // $XDG_STATE_HOME/Wendlow and the debug log file in it.
    static std::filesystem::path logFolder();
    static std::filesystem::path logFile();

    // A debug line. `message` (a callable returning text) runs only when debugging is on.
    template <class F>
        requires std::invocable<F&>
    static void d(F&& message) {
        if (!debugTimings()) return;
        channel().debug(std::string(message()));
    }
    static void d(const char* message) {
        if (debugTimings()) channel().debug(message);
    }

    // A timing line for the stage that began at `since` (monotonic clock).
    static void timing(std::string_view stage, platform::TimePoint since);
    static void timing(std::string_view stage, platform::TimePoint since, const platform::Clock& clock);

    // `text` fit for one log line: control bytes (below 0x20 and 0x7F) written as "\xNN",
    // so text from outside (a URL, a command) cannot forge or hide lines.
    static std::string printable(std::string_view text);

    // "mic open steps: " and, for each step after the first, its name, a blank and the
    // whole milliseconds since the step before, joined by ", ".
    static std::string micOpenSteps(const std::vector<std::pair<std::string, platform::TimePoint>>& steps);
};

}  // namespace wendlow
