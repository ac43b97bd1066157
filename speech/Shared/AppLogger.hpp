#pragma once

#include <optional>
#include <string>

namespace ostrel {

// The speech library's logger: one value per component category. Every message goes to
// the system log under {subsystem, category}; warnings and worse are also mirrored at
// once, synchronously, as one line on standard error, unless the system log's echo level
// is above them. Logging never fails or throws.
class AppLogger {
public:
    enum class Level : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };

    // The level with this raw value; none outside 0 to 5.
    static std::optional<Level> levelFromRaw(int raw);
    // "DEBUG", "INFO", "NOTICE", "WARN", "ERROR", "FAULT".
    static const char* levelWord(Level level);

    // The library's default subsystem ("com.brenvale" unless changed); read when a logger
    // is made with a category only. Set it, if at all, before loggers are made.
    static std::string defaultSubsystem();
    static void setDefaultSubsystem(std::string subsystem);

    explicit AppLogger(std::string category);
    AppLogger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void debug(const std::string& message) const noexcept { log(Level::debug, message); }
    void info(const std::string& message) const noexcept { log(Level::info, message); }
    void notice(const std::string& message) const noexcept { log(Level::notice, message); }
    void warning(const std::string& message) const noexcept { log(Level::warning, message); }
    void error(const std::string& message) const noexcept { log(Level::error, message); }
    void fault(const std::string& message) const noexcept { log(Level::fault, message); }

    // The standard-error mirror line for a given wall-clock text ("HH:mm:ss.SSS"),
    // line feed included.
    static std::string consoleLine(const std::string& time, Level level, const std::string& category,
                                   const std::string& message);

private:
    void log(Level level, const std::string& message) const noexcept;
    static void logToConsoleSynchronously(Level level, const std::string& category,
                                          const std::string& message) noexcept;

    std::string subsystem_;
    std::string category_;
};

}  // namespace ostrel
