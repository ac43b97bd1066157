#include "speech/Shared/SystemInfo.hpp"

#include <fstream>
#include <mutex>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace ostrel {

namespace {
std::string cpuName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "UnknownChip";
}
}  // namespace

std::string SystemInfo::summary() {
    utsname u{};
    uname(&u);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    const double memGB = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e9;
    char mem[32];
    std::snprintf(mem, sizeof mem, "%.1f GB", memGB);
    return std::string(u.sysname) + " " + u.release + ", arch=" + u.machine + ", chip=" + cpuName() +
           ", cores=" + std::to_string(online) + "/" + std::to_string(configured) + ", mem=" + mem + ", rosetta=false";
}

void SystemInfo::logOnce(const AppLogger& logger) {
    static std::once_flag once;
    std::call_once(once, [&] { logger.info("Host environment: " + summary()); });
}

}  // namespace ostrel
