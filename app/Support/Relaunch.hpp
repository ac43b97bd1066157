#pragma once

#include <filesystem>
#include <functional>

namespace wendlow {

// Starts a fresh instance of the application and quits this one. The new process waits a
// second before it starts, so this one has given up its single-instance socket by then.
struct Relaunch {
    Relaunch() = delete;

    // The running executable (the self-contained copy when run as one).
    static std::filesystem::path executable();
    // Starts the new instance, then queues `terminate` on the main queue, whether or not
    // the start succeeded. Returns whether it started.
    static bool relaunch(std::function<void()> terminate) { return relaunch(executable(), std::move(terminate)); }
    static bool relaunch(const std::filesystem::path& executable, std::function<void()> terminate);
};

}  // namespace wendlow
