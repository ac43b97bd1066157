#include "app/Support/Log.hpp"

#include "platform/Defaults.hpp"
#include "platform/Paths.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace wendlow {

namespace fs = std::filesystem;

// --- Logger -------------------------------------------------------------------------

std::string Logger::format(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void Logger::write(platform::SystemLog::Level level, const char* format, va_list args) const {
    platform::SystemLog::shared().log(subsystem_, category_, level, Logger::format(format, args));
}

void Logger::info(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    write(platform::SystemLog::Level::info, format, args);
    va_end(args);
}

void Logger::error(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    write(platform::SystemLog::Level::error, format, args);
    va_end(args);
}

void Logger::debug(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    write(platform::SystemLog::Level::debug, format, args);
    va_end(args);
}

void Logger::log(platform::SystemLog::Level level, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    write(level, format, args);
    va_end(args);
}

// --- DebugChannel -------------------------------------------------------------------

DebugChannel::DebugChannel(bool enabled, const fs::path& logFolder, Sink err, Sink out)
    : enabled_(enabled), err_(std::move(err)), out_(std::move(out)) {
    if (!enabled_) return;
    std::error_code ec;
    fs::create_directories(logFolder, ec);  // a failure shows when opening the file
    const fs::path file = logFolder / "wendlow.log";
    // O_APPEND puts every write at the end, also when another launch appends meanwhile.
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

DebugChannel::~DebugChannel() {
    if (fd_ >= 0) ::close(fd_);
}

void DebugChannel::toFile(std::string_view text) const {
    if (fd_ < 0) return;
    // One write per line, so lines from several threads never interleave inside a line.
    std::size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + off, text.size() - off);
        if (n <= 0) return;  // writing never reports errors
        off += static_cast<std::size_t>(n);
    }
}

void DebugChannel::debug(std::string_view message, std::chrono::system_clock::time_point now) const {
    if (!enabled_) return;
    const std::string line = debugLine(message, now);
    if (err_) err_(line);
    else {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    toFile(line);
}

void DebugChannel::timing(std::string_view stage, platform::Duration elapsed) const {
    if (!enabled_) return;
    const std::string line = timingLine(stage, elapsed) + "\n";
    if (out_) out_(line);
    else {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    toFile(line);
}

bool DebugChannel::switchValue(const char* environmentValue, const platform::Defaults& defaults) {
    if (environmentValue && std::strcmp(environmentValue, "1") == 0) return true;
    return defaults.boolean("debugLog");
}

std::string DebugChannel::iso8601(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(t));
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buf, n);
}

std::string DebugChannel::debugLine(std::string_view message, std::chrono::system_clock::time_point now) {
    std::string line = "[" + iso8601(now) + "] ";
    line.append(message);
    line += '\n';
    return line;
}

double DebugChannel::milliseconds(platform::Duration d) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto rest = d - whole;
    return static_cast<double>(whole.count()) * 1000.0 +
           static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count()) / 1e6;
}

std::string DebugChannel::timingLine(std::string_view stage, platform::Duration elapsed) {
    char ms[64];
    std::snprintf(ms, sizeof ms, "%.1f", milliseconds(elapsed));
    std::string line = "stage=";
    line.append(stage);
    line += " ms=";
    line += ms;
    return line;
}

// --- Log ----------------------------------------------------------------------------

bool Log::debugTimings() {
    static const bool on = DebugChannel::switchValue(std::getenv("WENDLOW_DEBUG"), platform::Defaults::standard());
    return on;
}

const DebugChannel& Log::channel() {
    static const DebugChannel channel(debugTimings(), logFolder());
    return channel;
}

fs::path Log::logFolder() { return platform::stateHome() / "Wendlow"; }

fs::path Log::logFile() { return logFolder() / "wendlow.log"; }

std::string Log::printable(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
            continue;
        }
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    return out;
}

void Log::timing(std::string_view stage, platform::TimePoint since) {
    if (!debugTimings()) return;
    const auto now = std::chrono::time_point_cast<platform::Duration>(std::chrono::steady_clock::now());
    channel().timing(stage, now - since);
}

void Log::timing(std::string_view stage, platform::TimePoint since, const platform::Clock& clock) {
    if (!debugTimings()) return;
    channel().timing(stage, clock.now() - since);
}

std::string Log::micOpenSteps(const std::vector<std::pair<std::string, platform::TimePoint>>& steps) {
    std::string out = "mic open steps: ";
    for (std::size_t i = 1; i < steps.size(); ++i) {
        if (i > 1) out += ", ";
        const auto ms = static_cast<long long>(DebugChannel::milliseconds(steps[i].second - steps[i - 1].second));
        out += steps[i].first + " " + std::to_string(ms);
    }
    return out;
}

}  // namespace wendlow
