#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "speech/Shared/SystemInfo.hpp"

using namespace ostrel;

namespace {
SystemInfo::HostFacts facts(std::map<std::string, std::string> sysctl) {
    SystemInfo::HostFacts f;
    f.osName = "Linux";
    f.osVersion = "6.1 (Debian GNU/Linux 12)";
    f.arch = "x86_64";
    f.activeProcessors = 6;
    f.processors = 8;
    f.physicalMemoryBytes = 24ull << 30;
    f.sysctl = [sysctl](const std::string& name) -> std::optional<std::string> {
        auto it = sysctl.find(name);
        if (it == sysctl.end()) return std::nullopt;
        return it->second;
    };
    return f;
}
}  // namespace

TEST(SystemInfo, SummaryJoinsThePiecesInOrder) {
    EXPECT_EQ(SystemInfo::summary(facts({{"machdep.cpu.brand_string", "Test CPU 9000"}, {"hw.model", "Box1"}})),
              "Linux 6.1 (Debian GNU/Linux 12), arch=x86_64, chip=Test CPU 9000, cores=6/8, mem=24 GB, rosetta=false");
}

TEST(SystemInfo, ChipFallsBackToTheModelThenUnknown) {
    struct Case {
        std::map<std::string, std::string> sysctl;
        std::string chip;
        std::string rosetta;
    };
    const std::vector<Case> cases{
        {{{"hw.model", "Box1"}}, "chip=Box1,", "rosetta=false"},
        {{}, "chip=UnknownChip,", "rosetta=false"},
        {{{"machdep.cpu.brand_string", ""}, {"hw.model", "Box1"}}, "chip=Box1,", "rosetta=false"},
        {{{"sysctl.proc_translated", "1"}}, "chip=UnknownChip,", "rosetta=true"},
        {{{"sysctl.proc_translated", "0"}}, "chip=UnknownChip,", "rosetta=false"},
    };
    for (const auto& c : cases) {
        const std::string line = SystemInfo::summary(facts(c.sysctl));
        EXPECT_NE(line.find(c.chip), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(", " + c.rosetta)) << line;
    }
}

TEST(SystemInfo, ThisMachineGivesAWellFormedLine) {
    const std::string line = SystemInfo::summary();
    EXPECT_TRUE(line.starts_with("Linux ")) << line;
    EXPECT_NE(line.find(", arch="), std::string::npos);
    EXPECT_NE(line.find(", chip="), std::string::npos);
    EXPECT_NE(line.find(", cores="), std::string::npos);
    EXPECT_TRUE(line.ends_with(", rosetta=false")) << line;
}

TEST(SystemInfo, MemoryFormatsInBinaryUnits) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "Zero KB"}, {1, "1 byte"}, {512, "512 bytes"}, {2048, "2 KB"}, {1536ull << 10, "1.5 MB"},
        {24ull << 30, "24 GB"}, {(16ull << 30) + (256ull << 20), "16.25 GB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SystemInfo::formatMemoryBytes(bytes), text) << bytes;
}

TEST(SystemInfo, ResidentMemoryIsReadOrAbsent) {
    const std::string status = "Name:\ttest\nVmHWM:\t  2048 kB\nVmRSS:\t  1024 kB\n";
    EXPECT_EQ(SystemInfo::statusFieldBytes(status, "VmRSS"), 1024u * 1024u);
    EXPECT_EQ(SystemInfo::statusFieldBytes(status, "VmHWM"), 2048u * 1024u);
    EXPECT_FALSE(SystemInfo::statusFieldBytes(status, "VmSwap").has_value());
    EXPECT_FALSE(SystemInfo::statusFieldBytes("VmRSS: lots\n", "VmRSS").has_value());
    auto rss = SystemInfo::currentResidentMemoryBytes();
    auto peak = SystemInfo::peakResidentMemoryBytes();
    ASSERT_TRUE(rss && peak);
    EXPECT_GT(*rss, 0u);
    EXPECT_GE(*peak, *rss);
}

TEST(SystemInfoReporter, ConcurrentFirstCallsLogOnce) {
    SystemInfoReporter reporter;
    std::atomic<int> lines{0};
    std::vector<std::thread> loaders;
    for (int i = 0; i < 8; ++i) {
        loaders.emplace_back([&] {
            reporter.logOnce([&](const std::string& line) {
                EXPECT_TRUE(line.starts_with("Host environment: ")) << line;
                ++lines;
            });
        });
    }
    for (auto& t : loaders) t.join();
    EXPECT_EQ(lines.load(), 1);
    EXPECT_FALSE(reporter.logOnce([&](const std::string&) { ++lines; }));
    EXPECT_EQ(lines.load(), 1);
}
