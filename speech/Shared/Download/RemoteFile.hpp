#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// One listed repository file: its path from the repository root, exactly as the hub
// gives it, and its size in bytes (-1 when the hub gave none).
struct RemoteFile {
    std::string path;
    std::int64_t size = -1;

    bool operator==(const RemoteFile&) const = default;
};

}  // namespace ostrel
