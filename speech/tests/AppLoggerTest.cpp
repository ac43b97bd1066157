#include "platform/SystemLog.hpp"
#include "speech/Shared/AppLogger.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <unistd.h>

using namespace ostrel;

namespace {

// Captures what the process writes to file descriptor 2.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        std::fseek(file_, 0, SEEK_SET);
        std::string out;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

class AppLoggerTest : public ::testing::Test {
protected:
    AppLoggerTest() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~AppLoggerTest() override { platform::SystemLog::shared().setEcho(nullptr); }
};

}  // namespace

TEST_F(AppLoggerTest, LevelsHaveTheirWordsAndRawValues) {
    const std::vector<std::pair<int, const char*>> table{{0, "DEBUG"}, {1, "INFO"}, {2, "NOTICE"},
                                                         {3, "WARN"},  {4, "ERROR"}, {5, "FAULT"}};
    for (const auto& [raw, word] : table) {
        auto level = AppLogger::levelFromRaw(raw);
        ASSERT_TRUE(level);
        EXPECT_EQ(static_cast<int>(*level), raw);
        EXPECT_STREQ(AppLogger::levelWord(*level), word);
    }
    EXPECT_FALSE(AppLogger::levelFromRaw(-1));
    EXPECT_FALSE(AppLogger::levelFromRaw(6));
}

TEST_F(AppLoggerTest, OnlyWarningsAndWorseAreMirroredToStandardErrorInTheExactFormat) {
    AppLogger logger("com.example.other", "DownloadUtils");
    StderrCapture capture;
    logger.debug("d");
    logger.info("i");
    logger.notice("n");
    logger.warning("w");
    logger.error("line one\nline two");
    logger.fault("");
    const std::string text = capture.text();
    const std::regex shape(
        R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[WARN\] \[Ostrel\.DownloadUtils\] w\n)"
        R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[ERROR\] \[Ostrel\.DownloadUtils\] line one\nline two\n)"
        R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[FAULT\] \[Ostrel\.DownloadUtils\] \n$)");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    EXPECT_EQ(text.find("com.example.other"), std::string::npos) << "the subsystem never shows in the mirror";
}

TEST(AppLoggerConsole, StandardErrorGetsEachWarningOnceAndNothingBelowIt) {
    // The system log's own echo to standard error left in place, as in a real process.
    platform::SystemLog::shared().setEcho(nullptr);
    platform::SystemLog::shared().setEchoLevel(platform::SystemLog::Level::debug);
    AppLogger logger("com.brenvale", "ModelCache");
    StderrCapture capture;
    logger.debug("loading");
    logger.info("loaded from cache");
    logger.notice("compiled");
    logger.warning("cache folder unreadable");
    logger.error("download failed");
    const std::string text = capture.text();
    platform::SystemLog::shared().setEchoLevel(platform::SystemLog::Level::info);
    const std::regex shape(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[WARN\] \[Ostrel\.ModelCache\] cache folder unreadable\n)"
                           R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[ERROR\] \[Ostrel\.ModelCache\] download failed\n$)");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    // Every entry is still in the system log.
    EXPECT_GE(platform::SystemLog::shared().entries("com.brenvale").size(), 5u);
}

TEST_F(AppLoggerTest, EveryLevelGoesToTheSystemLogWithWarningAsErrorType) {
    AppLogger logger("com.brenvale", "ASR");
    logger.debug("a");
    logger.notice("b");
    logger.warning("c");
    const auto entries = platform::SystemLog::shared().entries("com.brenvale");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, platform::SystemLog::Level::debug);
    EXPECT_EQ(entries[1].level, platform::SystemLog::Level::notice);
    EXPECT_EQ(entries[2].level, platform::SystemLog::Level::error);
    EXPECT_EQ(entries[2].category, "ASR");
}

TEST_F(AppLoggerTest, DefaultSubsystemIsReadWhenALoggerIsMade) {
    EXPECT_EQ(AppLogger::defaultSubsystem(), "com.brenvale");
    AppLogger before("X");
    AppLogger::setDefaultSubsystem("com.changed");
    AppLogger after("X");
    AppLogger::setDefaultSubsystem("com.brenvale");
    EXPECT_EQ(before.subsystem(), "com.brenvale");
    EXPECT_EQ(after.subsystem(), "com.changed");
}

TEST_F(AppLoggerTest, ConsoleLineShape) {
    EXPECT_EQ(AppLogger::consoleLine("14:03:07.250", AppLogger::Level::warning, "DownloadUtils", "m"),
              "[14:03:07.250] [WARN] [Ostrel.DownloadUtils] m\n");
}

TEST(AppLoggerConsole, ARaisedEchoLevelKeepsWarningsInTheLogAndOffStandardError) {
    // What a command does that reports its problems in its own words.
    platform::SystemLog::shared().setEcho(nullptr);
    platform::SystemLog::shared().setEchoLevel(platform::SystemLog::Level::fault);
    platform::SystemLog::shared().clear();
    AppLogger logger("com.brenvale", "DownloadUtils");
    StderrCapture capture;
    logger.warning("Load failed with transient network error; preserving model cache for resume. x");
    logger.error("Offline mode: required models missing");
    logger.fault("broken");
    const std::string text = capture.text();
    platform::SystemLog::shared().setEchoLevel(platform::SystemLog::Level::info);
    const std::regex shape(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] \[FAULT\] \[Ostrel\.DownloadUtils\] broken\n$)");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    EXPECT_EQ(platform::SystemLog::shared().entries("com.brenvale").size(), 3u);
}
