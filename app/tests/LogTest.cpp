#include "app/Support/Log.hpp"

#include "TestEnvironment.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace wendlow;
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}

struct Captured {
    std::string err, out;
    DebugChannel::Sink errSink() {
        return [this](std::string_view s) { err.append(s); };
    }
    DebugChannel::Sink outSink() {
        return [this](std::string_view s) { out.append(s); };
    }
};

}  // namespace

TEST(LogDebugSwitch, OnlyExactlyOneInTheEnvironmentSwitchesOnByItself) {
    test::TestEnvironment env;
    platform::Defaults prefs(env.root() / "prefs.json");
    struct Case {
        const char* environment;  // nullptr: not set
        std::optional<bool> debugLog;
        bool on;
    };
    const Case cases[] = {
        {"1", std::nullopt, true},  {"1", false, true},          {nullptr, std::nullopt, false},
        {nullptr, true, true},      {nullptr, false, false},     {"true", std::nullopt, false},
        {"yes", std::nullopt, false}, {"2", std::nullopt, false}, {"", std::nullopt, false},
        {" 1", std::nullopt, false}, {"1 ", std::nullopt, false}, {"01", std::nullopt, false},
        {"true", true, true},       {"0", true, true},
    };
    for (const auto& c : cases) {
        if (c.debugLog) prefs.set("debugLog", *c.debugLog);
        else prefs.remove("debugLog");
        EXPECT_EQ(DebugChannel::switchValue(c.environment, prefs), c.on)
            << "WENDLOW_DEBUG=" << (c.environment ? c.environment : "(unset)") << " debugLog="
            << (c.debugLog ? (*c.debugLog ? "true" : "false") : "(absent)");
    }
}

TEST(LogDebugSwitch, TheProcessSwitchIsReadOnceAndDoesNotFollowThePreference) {
    test::TestEnvironment env;
    const bool first = Log::debugTimings();
    platform::Defaults::standard().set("debugLog", !first);
    EXPECT_EQ(Log::debugTimings(), first);
}

TEST(LogLines, DebugLineCarriesTheUtcTimeInBrackets) {
    EXPECT_EQ(DebugChannel::debugLine("event tap installed", utc(2025, 3, 1, 9, 15, 42)),
              "[2025-03-01T09:15:42Z] event tap installed\n");
    // Fractions of a second are dropped, not rounded up.
    EXPECT_EQ(DebugChannel::iso8601(utc(1999, 12, 31, 23, 59, 59, 999)), "1999-12-31T23:59:59Z");
    EXPECT_EQ(DebugChannel::iso8601(utc(2024, 2, 29, 0, 0, 0)), "2024-02-29T00:00:00Z");
}

TEST(LogLines, TimingLineHasTheStageAndOneDecimalOfMilliseconds) {
    using platform::milliseconds;
    using platform::seconds;
    struct Case {
        platform::Duration elapsed;
        const char* line;
    };
    const Case cases[] = {
        {std::chrono::microseconds(12340), "stage=mic.start ms=12.3"},
        {std::chrono::nanoseconds(0), "stage=mic.start ms=0.0"},
        {std::chrono::microseconds(999), "stage=mic.start ms=1.0"},
        {seconds(2.5), "stage=mic.start ms=2500.0"},
        {std::chrono::seconds(3600) + std::chrono::microseconds(100), "stage=mic.start ms=3600000.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(DebugChannel::timingLine("mic.start", c.elapsed), c.line);
    EXPECT_EQ(DebugChannel::timingLine("packs.index(42)", milliseconds(7)), "stage=packs.index(42) ms=7.0");
}

TEST(LogLines, MicOpenStepsListsWholeMillisecondsBetweenSteps) {
    const platform::TimePoint t0{};
    using std::chrono::microseconds;
    EXPECT_EQ(Log::micOpenSteps({{"begin", t0},
                                 {"engine", t0 + microseconds(12900)},
                                 {"tap", t0 + microseconds(13100)},
                                 {"start", t0 + microseconds(40000)}}),
              "mic open steps: engine 12, tap 0, start 26");
    EXPECT_EQ(Log::micOpenSteps({{"begin", t0}}), "mic open steps: ");
    EXPECT_EQ(Log::micOpenSteps({}), "mic open steps: ");
}

TEST(LogChannel, OffWritesNothingAndCreatesNoFolder) {
    test::TestEnvironment env;
    const fs::path folder = env.root() / "state" / "Wendlow";
    Captured got;
    DebugChannel channel(false, folder, got.errSink(), got.outSink());
    channel.debug("hello");
    channel.timing("asr.warm", platform::milliseconds(5));
    EXPECT_FALSE(channel.hasFile());
    EXPECT_TRUE(got.err.empty());
    EXPECT_TRUE(got.out.empty());
    EXPECT_FALSE(fs::exists(folder));
}

TEST(LogChannel, OnWritesDebugToErrorTimingToOutputAndBothToTheFile) {
    test::TestEnvironment env;
    const fs::path folder = env.root() / "state" / "Wendlow";
    const auto at = utc(2025, 3, 1, 9, 15, 42);
    {
        Captured got;
        DebugChannel channel(true, folder, got.errSink(), got.outSink());
        ASSERT_TRUE(channel.hasFile());
        channel.debug("event tap installed", at);
        channel.timing("mic.start", std::chrono::microseconds(12340));
        EXPECT_EQ(got.err, "[2025-03-01T09:15:42Z] event tap installed\n");
        EXPECT_EQ(got.out, "stage=mic.start ms=12.3\n");
    }
    // A second launch appends; the earlier lines remain.
    {
        Captured got;
        DebugChannel channel(true, folder, got.errSink(), got.outSink());
        channel.debug("second launch", at);
    }
    EXPECT_EQ(slurp(folder / "wendlow.log"),
              "[2025-03-01T09:15:42Z] event tap installed\n"
              "stage=mic.start ms=12.3\n"
              "[2025-03-01T09:15:42Z] second launch\n");
}

TEST(LogChannel, AFileThatCannotBeOpenedLeavesTheStandardStreams) {
    test::TestEnvironment env;
    // The log folder's place is taken by a plain file, so neither folder nor log can be made.
    const fs::path blocked = env.root() / "Wendlow";
    std::ofstream(blocked) << "not a folder";
    Captured got;
    DebugChannel channel(true, blocked, got.errSink(), got.outSink());
    EXPECT_FALSE(channel.hasFile());
    channel.debug("still here", utc(2025, 1, 2, 3, 4, 5));
    channel.timing("insert.ax", platform::milliseconds(1.25));
    EXPECT_EQ(got.err, "[2025-01-02T03:04:05Z] still here\n");
    EXPECT_EQ(got.out, "stage=insert.ax ms=1.2\n");
}

TEST(LogChannel, LinesFromSeveralThreadsStayWhole) {
    test::TestEnvironment env;
    const fs::path folder = env.root() / "state" / "Wendlow";
    {
        DebugChannel channel(true, folder, [](std::string_view) {}, [](std::string_view) {});
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i)
                    channel.debug("thread " + std::to_string(t) + " line " + std::string(40, 'x'));
            });
        for (auto& th : threads) th.join();
    }
    std::istringstream lines(slurp(folder / "wendlow.log"));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_EQ(line.size(), std::string("[2025-01-02T03:04:05Z] thread 0 line ").size() + 40) << line;
    EXPECT_EQ(count, 800);
}

TEST(LogProcess, DebugClosuresDoNotRunWhileDebuggingIsOff) {
    test::TestEnvironment env;
    if (Log::debugTimings()) GTEST_SKIP() << "debugging is on for this process";
    bool ran = false;
    Log::d([&] {
        ran = true;
        return std::string("expensive");
    });
    Log::timing("asr.transcribe", platform::TimePoint{});
    EXPECT_FALSE(ran);
    EXPECT_FALSE(Log::channel().hasFile());
    EXPECT_FALSE(fs::exists(env.root() / "state" / "Wendlow"));
}

TEST(LogSystem, CategoriesWriteFormattedEntriesUnderTheSubsystem) {
    auto& log = platform::SystemLog::shared();
    log.setEcho([](const std::string&) {});
    log.clear();
    Log::app.error("unknown URL %s", "wendlow://Settings");
    Log::app.info("pruned %ld recordings older than %ld days", 3L, 7L);
    Log::asr.debug("asr %sms audio \u2192 %sms, conf %f", "1200", "85", 0.5);
    Log::insert.info("inserted via %s into %s", "paste", "Notes");
    Log::audio.error("could not select input %s: %d", "usb-mic", -50);
    const auto entries = log.entries("com.corvenith.wendlow");
    log.setEcho(nullptr);
    ASSERT_EQ(entries.size(), 5u);
    using L = platform::SystemLog::Level;
    const std::tuple<const char*, L, const char*> expected[] = {
        {"app", L::error, "unknown URL wendlow://Settings"},
        {"app", L::info, "pruned 3 recordings older than 7 days"},
        {"asr", L::debug, "asr 1200ms audio \u2192 85ms, conf 0.500000"},
        {"insert", L::info, "inserted via paste into Notes"},
        {"audio", L::error, "could not select input usb-mic: -50"},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].category, std::get<0>(expected[i]));
        EXPECT_EQ(entries[i].level, std::get<1>(expected[i]));
        EXPECT_EQ(entries[i].message, std::get<2>(expected[i]));
    }
}
