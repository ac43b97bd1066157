#include "app/Support/Diagnostics.hpp"

#include "app/App/AppState.hpp"
#include "app/Engine/OstrelParakeetBackend.hpp"
#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"

#include <fstream>

#include <gtest/gtest.h>

using namespace wendlow;
using Level = platform::SystemLog::Level;

namespace {

Diagnostics::Sources sample() {
    Diagnostics::Sources s;
    s.name = "Wendlow";
    s.version = "1.4.0";
    s.build = "140";
    s.systemVersion = "6.1.0";
    s.distribution = "Debian GNU/Linux 12 (bookworm)";
    s.hardwareModel = "ThinkPad X1";
    s.memoryBytes = 17179869184ull;
    s.modelOnDisk = true;
    s.languageModel = Diagnostics::LanguageModelStatus::notEligible;
    s.accessibility = true;
    s.mic = "granted";
    s.trigger = "\U0001F310";
    s.currentInput = "USB Mic";
    return s;
}

platform::SystemLog::Entry entry(int second, Level level, std::string message, std::string category = "app") {
    return {std::chrono::system_clock::time_point{} + std::chrono::hours(9) + std::chrono::seconds(second),
            "com.corvenith.wendlow", std::move(category), level, std::move(message)};
}

class DiagnosticsTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::ManualMainQueue> queue = std::make_shared<platform::ManualMainQueue>();
    AppState state{queue.get()};
};

TEST_F(DiagnosticsTest, WholeReportInItsFormat) {
    state.warm.set({WarmProgress::Phase::ready, 1.0});
    state.warmError.set(std::string("old failure"));
    auto s = sample();
    s.log = {entry(5, Level::error, "insert failed", "insert"), entry(6, Level::info, "launched")};
    EXPECT_EQ(Diagnostics::report(state, s),
              "Wendlow 1.4.0 (140)\n"
              "Linux 6.1.0 (Debian GNU/Linux 12 (bookworm)) \u00B7 ThinkPad X1 \u00B7 16 GB\n"
              "Engine: ready \u00B7 Model on disk: yes \u00B7 Language model: This computer can't run the on-device language model\n"
              "Accessibility: on \u00B7 Microphone: on\n"
              "Trigger: \U0001F310 \u00B7 Insert via: auto \u00B7 Input: USB Mic\n"
              "Paused: no\n"
              "\n"
              "Recent warnings and errors since launch (times in UTC):\n"
              "  09:00:05 [insert] insert failed");
}

TEST_F(DiagnosticsTest, MissingValuesHaveFixedReplacements) {
    state.paused.set(true);
    Diagnostics::Sources s;
    s.name = "Wendlow";
    s.version = "1.0";
    s.systemVersion = "6.1.0";
    s.mic = "undetermined";
    s.trigger = "\U0001F310";
    const auto r = Diagnostics::report(state, s);
    EXPECT_NE(r.find("Wendlow 1.0 (?)\nLinux 6.1.0 \u00B7 PC \u00B7 0 GB\n"), std::string::npos) << r;
    EXPECT_NE(r.find("Accessibility: off \u00B7 Microphone: not asked\n"), std::string::npos);
    // No input device at all: the report says so.
    EXPECT_NE(r.find("Insert via: auto \u00B7 Input: none\nPaused: yes\n"), std::string::npos) << r;
    EXPECT_TRUE(r.ends_with("(times in UTC):\n  none")) << r;
}

TEST_F(DiagnosticsTest, EngineLabelsAndErrorOutsideReady) {
    struct Case {
        WarmProgress::Phase phase;
        std::optional<std::string> error;
        std::string shown;
    };
    for (const auto& c : {Case{WarmProgress::Phase::checking, {}, "Checking\u2026"},
                          Case{WarmProgress::Phase::downloading, {}, "Downloading model\u2026"},
                          Case{WarmProgress::Phase::compiling, {}, "Warming up, once\u2026"},
                          Case{WarmProgress::Phase::loading, {}, "Loading\u2026"},
                          Case{WarmProgress::Phase::loading, "No network", "No network"}}) {
        state.warm.set({c.phase, 0.5});
        state.warmError.set(c.error);
        EXPECT_NE(Diagnostics::report(state, sample()).find("Engine: " + c.shown + " \u00B7"), std::string::npos)
            << c.shown;
    }
}

TEST_F(DiagnosticsTest, MicrophoneInsertionAndInputValues) {
    auto s = sample();
    s.mic = "denied";
    s.insertion = "clipboard-ish";
    s.currentInput.reset();
    s.defaultInput = "Built-in";
    const auto r = Diagnostics::report(state, s);
    EXPECT_NE(r.find("Microphone: off\n"), std::string::npos);
    EXPECT_NE(r.find("Insert via: clipboard-ish \u00B7 Input: Built-in\n"), std::string::npos);
}

TEST_F(DiagnosticsTest, LastTwentyFiveProblemsOldestFirstInfoNeverFaultAlways) {
    std::vector<platform::SystemLog::Entry> log;
    for (int i = 0; i < 30; ++i) log.push_back(entry(i, i % 2 ? Level::error : Level::notice, "p" + std::to_string(i)));
    log.push_back(entry(40, Level::info, "info line"));
    log.push_back(entry(41, Level::debug, "debug line"));
    log.push_back(entry(42, Level::fault, "fault line"));
    const auto lines = Diagnostics::recentProblems(log, 25);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines.front(), "09:00:06 [app] p6");
    EXPECT_EQ(lines[23], "09:00:29 [app] p29");
    EXPECT_EQ(lines.back(), "09:00:42 [app] fault line");
}

TEST(DiagnosticsValues, MemoryRoundingAndVersionTriple) {
    EXPECT_EQ(Diagnostics::gigabytes(17179869184ull), 16);
    EXPECT_EQ(Diagnostics::gigabytes(static_cast<std::uint64_t>(8.5 * 1073741824.0)), 9);
    EXPECT_EQ(Diagnostics::versionTriple("6.1.0-18-amd64"), "6.1.0");
    EXPECT_EQ(Diagnostics::versionTriple("5.15"), "5.15.0");
    EXPECT_EQ(Diagnostics::versionTriple("weird"), "0.0.0");
}

TEST(DiagnosticsValues, DistributionFromOsRelease) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora"},
        {"# comment\nPRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"PRETTY_NAME=\"\"\nNAME=Alpine\n", "Alpine"},
        {"ID=debian\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Diagnostics::distributionName(c.text), c.name) << c.text;
}

// The system line names the running system, never a platform it is not.
TEST(DiagnosticsLive, SystemLineNamesTheRunningSystem) {
    test::TestEnvironment env;
    Prefs::registerDefaults();
    const auto s = Diagnostics::Sources::live();
    EXPECT_EQ(s.systemName, "Linux");
    std::ifstream osRelease("/etc/os-release");
    if (osRelease) {
        EXPECT_TRUE(s.distribution.has_value());
    }
    auto queue = std::make_shared<platform::ManualMainQueue>();
    AppState state{queue.get()};
    const auto report = Diagnostics::report(state, s);
    const auto second = report.substr(report.find('\n') + 1);
    EXPECT_EQ(second.rfind("Linux " + s.systemVersion, 0), 0u) << second;
    EXPECT_EQ(report.find("macOS"), std::string::npos) << report;
}

TEST(DiagnosticsValues, LanguageModelTexts) {
    using S = Diagnostics::LanguageModelStatus;
    EXPECT_EQ(Diagnostics::text(S::ready), "The on-device language model is ready");
    EXPECT_EQ(Diagnostics::text(S::languageMismatch), "The assistant and the system need the same language");
    EXPECT_EQ(Diagnostics::text(S::blocked), "The on-device language model isn't available on this computer");
}

TEST(DiagnosticsLive, ReadsTheModelFolderLanguageModelTriggerAndStoredInsertion) {
    test::TestEnvironment env;
    Prefs::registerDefaults();
    auto& defaults = platform::Defaults::standard();
    // "custom" without a stored shortcut falls back to the globe.
    defaults.set(Prefs::Key::trigger, std::string("custom"));
    auto s = Diagnostics::Sources::live();
    EXPECT_EQ(s.trigger, "\U0001F310");
    EXPECT_FALSE(s.insertion.has_value()) << "nothing stored reads as auto";
    EXPECT_FALSE(s.modelOnDisk);
    EXPECT_EQ(s.languageModel, Diagnostics::LanguageModelStatus::notEligible) << "the desktop has no system model";

    for (const std::string stored : {"paste", "typing-please"}) {
        defaults.set(Prefs::Key::insertion, stored);
        EXPECT_EQ(Diagnostics::Sources::live().insertion, stored);
    }

    // A complete v2 set in the default model folder is on disk; one file short is not.
    const auto folder = makeParakeetBackend()->cacheDirectory();
    std::vector<std::string> names;
    for (const auto& n : ostrel::asrModelVersion::requiredModels(ostrel::AsrModelVersion::v2,
                                                                 ostrel::ParakeetEncoderPrecision::int8))
        names.push_back(n);
    for (const auto& n : names) std::filesystem::create_directories(folder / n);
    EXPECT_FALSE(Diagnostics::Sources::live().modelOnDisk) << "vocabulary missing";
    std::ofstream(folder / ostrel::asrModelVersion::vocabularyFile(ostrel::AsrModelVersion::v2)) << "{}";
    EXPECT_TRUE(Diagnostics::Sources::live().modelOnDisk);
}

}  // namespace
