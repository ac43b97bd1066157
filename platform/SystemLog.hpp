#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform {

// The system log stand-in: entries go to standard error and into an in-memory store of
// recent entries, which the diagnostics report reads back.
class SystemLog {
public:
    enum class Level { debug, info, notice, warning, error, fault };

    struct Entry {
        std::chrono::system_clock::time_point date;
        std::string subsystem;
        std::string category;
        Level level;
        std::string message;
    };

    explicit SystemLog(std::size_t capacity = 2000) : capacity_(capacity) {}

    void log(const std::string& subsystem, const std::string& category, Level level, const std::string& message);
    // Stores the entry without echoing it: for callers that write their own console line.
    void record(const std::string& subsystem, const std::string& category, Level level, const std::string& message);

    // Entries of `subsystem` (all when empty) at `minimum` or above, since `since`, oldest first.
    std::vector<Entry> entries(const std::string& subsystem = {}, Level minimum = Level::debug,
                               std::chrono::system_clock::time_point since = {}) const;
    void clear();

    // Where entries are echoed; standard error unless replaced (tests capture it).
    void setEcho(std::function<void(const std::string& line)> echo);
    // Entries below this level are kept but not echoed (default: info). A command that
    // reports its own problems raises it, so that log lines stay in the log.
    void setEchoLevel(Level level);
    // Only entries from `lowest` to `highest` are echoed; the others are kept. A command that
    // tells its errors in its own words still shows the warnings it cannot tell itself.
    void setEchoLevels(Level lowest, Level highest);
    // Whether an entry of this level is echoed (writers of their own console line ask).
    bool echoes(Level level) const;
    // When set, an entry is echoed once: a repeat of an echoed entry (same subsystem, category,
    // level and message) is kept in the log only.
    void setEchoOnce(bool once);
    // Whether the writer of its own console line writes this entry now: its level is echoed and,
    // when entries are echoed once, it was not written before (it counts as written from now on).
    bool claimEcho(const std::string& subsystem, const std::string& category, Level level, const std::string& message);

    static const char* levelName(Level level);
    static SystemLog& shared();

private:
    // Whether an entry is echoed now (the lock held); records it as echoed.
    bool claimLocked(const std::string& subsystem, const std::string& category, Level level, const std::string& message);
    // Stores the entry. Given `echo`, answers whether the entry is to be echoed now, and with
    // which echo; without, only stores it.
    bool store(const std::string& subsystem, const std::string& category, Level level, const std::string& message,
               std::function<void(const std::string&)>* echo);

    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::function<void(const std::string&)> echo_;
    Level echoLevel_ = Level::info;
    Level echoCeiling_ = Level::fault;
    bool echoOnce_ = false;
    std::set<std::string> echoed_;
};

}  // namespace platform
