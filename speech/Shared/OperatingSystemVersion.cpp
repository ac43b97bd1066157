#include "speech/Shared/OperatingSystemVersion.hpp"

#include <sys/utsname.h>

namespace ostrel {

OperatingSystemVersion parseOperatingSystemVersion(std::string_view release) {
    int parts[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
        long value = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            if (value < 1'000'000) value = value * 10 + (release[i] - '0');
            ++i;
        }
        parts[p] = static_cast<int>(value);
        if (i >= release.size() || release[i] != '.') break;
        ++i;
    }
    return {parts[0], parts[1], parts[2]};
}

OperatingSystemVersion currentOperatingSystemVersion() {
    struct utsname u {};
    if (uname(&u) != 0) return {};
    return parseOperatingSystemVersion(u.release);
}

OperatingSystemVersion readOperatingSystemVersion(const OperatingSystemVersionReader& reader) {
    return reader ? reader() : currentOperatingSystemVersion();
}

}  // namespace ostrel
