#include "speech/Shared/SystemInfo.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ostrel {

namespace SystemInfo {

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string buildArch() {
#if defined(__aarch64__)
    return "arm64";
#elif defined(__x86_64__)
    return "x86_64";
#else
    struct utsname u {};
    return uname(&u) == 0 ? std::string(u.machine) : "unknown";
#endif
}

std::optional<std::string> cpuBrand() {
    std::istringstream in(readFile("/proc/cpuinfo"));
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trim(line.substr(0, colon));
        if (key == "model name" || key == "Model" || key == "cpu model") {
            std::string value = trim(line.substr(colon + 1));
            if (!value.empty()) return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> machineModel() {
    for (const char* path : {"/sys/firmware/devicetree/base/model", "/sys/devices/virtual/dmi/id/product_name"}) {
        std::string value = readFile(path);
        value = value.substr(0, value.find('\0'));
        value = trim(value);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

std::string osVersion() {
    std::string pretty;
    std::istringstream in(readFile("/etc/os-release"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            pretty = line.substr(12);
            if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"') pretty = pretty.substr(1, pretty.size() - 2);
        }
    }
    struct utsname u {};
    std::string kernel = uname(&u) == 0 ? std::string(u.release) : "";
    if (pretty.empty()) return kernel.empty() ? "unknown" : kernel;
    return kernel.empty() ? pretty : kernel + " (" + pretty + ")";
}

}  // namespace

std::optional<std::string> sysctlString(const std::string& name) {
    if (name == "machdep.cpu.brand_string") return cpuBrand();
    if (name == "hw.model") return machineModel();
    return std::nullopt;  // no translation layer here: "sysctl.proc_translated" does not exist
}

HostFacts currentHostFacts() {
    HostFacts f;
    f.osName = "Linux";
    f.osVersion = osVersion();
    f.arch = buildArch();
    f.activeProcessors = sysconf(_SC_NPROCESSORS_ONLN);
    f.processors = sysconf(_SC_NPROCESSORS_CONF);
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    f.physicalMemoryBytes = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
    f.sysctl = sysctlString;
    return f;
}

std::string formatMemoryBytes(std::uint64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text + " " + units[unit];
}

std::string summary(const HostFacts& facts) {
    auto lookup = [&](const std::string& name) -> std::optional<std::string> {
        if (!facts.sysctl) return std::nullopt;
        auto v = facts.sysctl(name);
        if (v && v->empty()) return std::nullopt;
        return v;
    };
    std::string chip = lookup("machdep.cpu.brand_string").value_or(lookup("hw.model").value_or("UnknownChip"));
    const auto translated = lookup("sysctl.proc_translated");
    const bool rosetta = translated && trim(*translated) == "1";
    return facts.osName + " " + facts.osVersion + ", arch=" + facts.arch + ", chip=" + chip + ", cores=" +
           std::to_string(facts.activeProcessors) + "/" + std::to_string(facts.processors) + ", mem=" +
           formatMemoryBytes(facts.physicalMemoryBytes) + ", rosetta=" + (rosetta ? "true" : "false");
}

std::string summary() { return summary(currentHostFacts()); }

std::optional<std::uint64_t> statusFieldBytes(const std::string& statusText, const std::string& key) {
    std::istringstream in(statusText);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(key.size() + 1));
        std::uint64_t value = 0;
        std::string unit;
        if (!(fields >> value)) return std::nullopt;
        fields >> unit;
        if (unit == "kB") return value * 1024;
        if (unit.empty()) return value;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> currentResidentMemoryBytes() { return statusFieldBytes(readFile("/proc/self/status"), "VmRSS"); }
std::optional<std::uint64_t> peakResidentMemoryBytes() { return statusFieldBytes(readFile("/proc/self/status"), "VmHWM"); }

}  // namespace SystemInfo

SystemInfoReporter& SystemInfoReporter::shared() {
    static SystemInfoReporter reporter;
    return reporter;
}

bool SystemInfoReporter::logOnce(const std::function<void(const std::string&)>& info) {
    return logOnce(info, [] { return SystemInfo::summary(); });
}

bool SystemInfoReporter::logOnce(const std::function<void(const std::string&)>& info,
                                 const std::function<std::string()>& makeSummary) {
    {
        std::lock_guard lock(mutex_);
        if (didLog_) return false;
        didLog_ = true;
    }
    info("Host environment: " + makeSummary());
    return true;
}

}  // namespace ostrel
