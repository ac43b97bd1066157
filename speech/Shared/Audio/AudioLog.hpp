#pragma once

#include <string>

#include "platform/SystemLog.hpp"

namespace ostrel {

// Log lines of the audio components, under the library's subsystem and one category each.
class AudioLog {
public:
    explicit AudioLog(std::string category) : category_(std::move(category)) {}

    const std::string& category() const { return category_; }
    void debug(const std::string& m) const { write(platform::SystemLog::Level::debug, m); }
    void warning(const std::string& m) const { write(platform::SystemLog::Level::warning, m); }
    void error(const std::string& m) const { write(platform::SystemLog::Level::error, m); }

    static constexpr const char* kSubsystem = "com.brenvale";

private:
    void write(platform::SystemLog::Level level, const std::string& m) const {
        platform::SystemLog::shared().log(kSubsystem, category_, level, m);
    }
    std::string category_;
};

// Shortest decimal text that reads back as the same double, always with a fraction
// ("44100.0", "0.36281179138321995").
std::string shortestDecimal(double value);

}  // namespace ostrel
