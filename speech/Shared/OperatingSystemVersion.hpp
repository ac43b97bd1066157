#pragma once

#include <functional>
#include <string_view>

namespace ostrel {

// The running system's version as major.minor.patch. On Linux this is the kernel release.
struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    bool operator==(const OperatingSystemVersion&) const = default;
};

// Where code that depends on the system version reads it; tests hand their own.
using OperatingSystemVersionReader = std::function<OperatingSystemVersion()>;

// "6.1.0-18-amd64" reads as 6.1.0; missing or non-numeric parts read as 0.
OperatingSystemVersion parseOperatingSystemVersion(std::string_view release);
// The version of the machine this process runs on.
OperatingSystemVersion currentOperatingSystemVersion();
// `reader` when set, else the machine's own.
OperatingSystemVersion readOperatingSystemVersion(const OperatingSystemVersionReader& reader);

}  // namespace ostrel
