#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

// The one-line host description for model-loading diagnostics, and the process's resident memory.
namespace SystemInfo {

// Fixed by the build: true only for an arm64 build on macOS (never here).
inline constexpr bool isAppleSilicon = false;
inline constexpr bool isIntelMac = false;

// What the summary is made of; currentHostFacts() reads them from this machine.
struct HostFacts {
    std::string osName;     // "Linux"
    std::string osVersion;  // human-readable version
    std::string arch;       // the build's architecture
    long activeProcessors = 0;
    long processors = 0;
    std::uint64_t physicalMemoryBytes = 0;
    // System-control style lookups: "machdep.cpu.brand_string", "hw.model", "sysctl.proc_translated".
    std::function<std::optional<std::string>(const std::string&)> sysctl;
};

HostFacts currentHostFacts();

// "<os> <version>, arch=<arch>, chip=<chip>, cores=<active>/<all>, mem=<memory>, rosetta=<true|false>"
std::string summary();
std::string summary(const HostFacts& facts);

// This platform's answer for a system-control name: the processor brand for
// "machdep.cpu.brand_string", the machine model for "hw.model"; none for anything else.
std::optional<std::string> sysctlString(const std::string& name);

// Byte counts in the memory style (binary units): "24 GB", "1.5 MB", "512 bytes".
std::string formatMemoryBytes(std::uint64_t bytes);

std::optional<std::uint64_t> currentResidentMemoryBytes();
std::optional<std::uint64_t> peakResidentMemoryBytes();
// Reads a "<key>:   <n> kB" line of /proc/<pid>/status text, in bytes.
std::optional<std::uint64_t> statusFieldBytes(const std::string& statusText, const std::string& key);

}  // namespace SystemInfo

// Logs the host line at most once per process, with the first caller's logger.
class SystemInfoReporter {
public:
    static SystemInfoReporter& shared();
    // Calls `info` with "Host environment: " + summary() the first time only; true when it did.
    bool logOnce(const std::function<void(const std::string&)>& info);
    bool logOnce(const std::function<void(const std::string&)>& info, const std::function<std::string()>& makeSummary);

private:
    std::mutex mutex_;
    bool didLog_ = false;
};

namespace SystemInfo {
// With any logger that has info(std::string).
template <class Logger>
void logOnce(const Logger& logger) {
    SystemInfoReporter::shared().logOnce([&logger](const std::string& line) { logger.info(line); });
}
}  // namespace SystemInfo

}  // namespace ostrel
