#pragma once

#include <cstdint>
#include <string>

namespace wendlow {

// Short texts for counts and durations, shared by the windows.
struct Fmt {
    Fmt() = delete;

    // "1,234" below 10,000; "12.3k" below a million; "2.3M" above.
    static std::string count(std::int64_t n);
    // "59s", "12m", "1.5h".
    static std::string duration(double seconds);
    // "59s", "12m", "2h 30m".
    static std::string durationLong(double seconds);
};

}  // namespace wendlow
