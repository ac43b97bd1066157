#include "platform/SystemLog.hpp"

#include <cstdio>

namespace platform {

bool SystemLog::store(const std::string& subsystem, const std::string& category, Level level,
                      const std::string& message, std::function<void(const std::string&)>* echo) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::chrono::system_clock::now(), subsystem, category, level, message});
    while (entries_.size() > capacity_) entries_.pop_front();
    if (!echo) return false;
    *echo = echo_;
    return claimLocked(subsystem, category, level, message);
}

bool SystemLog::claimLocked(const std::string& subsystem, const std::string& category, Level level,
                            const std::string& message) {
    if (level < echoLevel_ || level > echoCeiling_) return false;
    if (!echoOnce_) return true;
    const std::string key = subsystem + '\n' + category + '\n' + levelName(level) + '\n' + message;
    return echoed_.insert(key).second;
}

bool SystemLog::claimEcho(const std::string& subsystem, const std::string& category, Level level,
                          const std::string& message) {
    std::lock_guard lock(mutex_);
    return claimLocked(subsystem, category, level, message);
}

void SystemLog::setEchoOnce(bool once) {
    std::lock_guard lock(mutex_);
    echoOnce_ = once;
    echoed_.clear();
}

void SystemLog::log(const std::string& subsystem, const std::string& category, Level level,
                    const std::string& message) {
    std::function<void(const std::string&)> echo;
    if (!store(subsystem, category, level, message, &echo)) return;
    const std::string line = subsystem + ":" + category + " <" + levelName(level) + "> " + message;
    if (echo) echo(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

void SystemLog::record(const std::string& subsystem, const std::string& category, Level level,
                       const std::string& message) {
    (void)store(subsystem, category, level, message, nullptr);
}

std::vector<SystemLog::Entry> SystemLog::entries(const std::string& subsystem, Level minimum,
                                                 std::chrono::system_clock::time_point since) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    for (const auto& e : entries_) {
        if (!subsystem.empty() && e.subsystem != subsystem) continue;
        if (e.level < minimum || e.date < since) continue;
        out.push_back(e);
    }
    return out;
}

void SystemLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void SystemLog::setEcho(std::function<void(const std::string&)> echo) {
    std::lock_guard lock(mutex_);
    echo_ = std::move(echo);
}

void SystemLog::setEchoLevel(Level level) { setEchoLevels(level, Level::fault); }

void SystemLog::setEchoLevels(Level lowest, Level highest) {
    std::lock_guard lock(mutex_);
    echoLevel_ = lowest;
    echoCeiling_ = highest;
}

bool SystemLog::echoes(Level level) const {
    std::lock_guard lock(mutex_);
    return level >= echoLevel_ && level <= echoCeiling_;
}

const char* SystemLog::levelName(Level level) {
    switch (level) {
        case Level::debug: return "debug";
        case Level::info: return "info";
        case Level::notice: return "notice";
        case Level::warning: return "warning";
        case Level::error: return "error";
        case Level::fault: return "fault";
    }
    return "info";
}

SystemLog& SystemLog::shared() {
    static SystemLog log;
    return log;
}

}  // namespace platform
