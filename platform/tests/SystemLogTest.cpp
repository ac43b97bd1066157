#include "platform/SystemLog.hpp"

#include <gtest/gtest.h>

using namespace platform;

TEST(SystemLog, KeepsRecentEntriesAndFiltersThem) {
    SystemLog log(3);
    std::vector<std::string> echoed;
    log.setEcho([&](const std::string& l) { echoed.push_back(l); });
    log.log("com.a", "app", SystemLog::Level::debug, "one");
    log.log("com.a", "app", SystemLog::Level::warning, "two");
    log.log("com.b", "asr", SystemLog::Level::error, "three");
    log.log("com.a", "audio", SystemLog::Level::fault, "four");
    auto all = log.entries();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front().message, "two");
    auto warnings = log.entries("com.a", SystemLog::Level::warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1].category, "audio");
    EXPECT_EQ(echoed.size(), 3u) << "debug entries are not echoed by default";
    EXPECT_EQ(echoed[0], "com.a:app <warning> two");
}

TEST(SystemLog, EchoesOnlyTheLevelsAskedForAndARepeatOnceWhenAsked) {
    SystemLog log;
    std::vector<std::string> echoed;
    log.setEcho([&](const std::string& l) { echoed.push_back(l); });
    // Warnings only, each once: what a command that tells its errors itself shows.
    log.setEchoLevels(SystemLog::Level::warning, SystemLog::Level::warning);
    log.setEchoOnce(true);
    for (int i = 0; i < 2; ++i) {
        log.log("com.a", "asr", SystemLog::Level::info, "loaded");
        log.log("com.a", "asr", SystemLog::Level::warning, "term dropped");
        log.log("com.a", "asr", SystemLog::Level::error, "failed");
    }
    log.log("com.a", "vad", SystemLog::Level::warning, "term dropped");  // another category: another entry
    EXPECT_EQ(echoed, (std::vector<std::string>{"com.a:asr <warning> term dropped", "com.a:vad <warning> term dropped"}));
    EXPECT_EQ(log.entries().size(), 7u) << "every entry is kept";
    // A writer of its own line claims an entry once; a stored-only entry does not count as written.
    log.record("com.b", "x", SystemLog::Level::warning, "m");
    EXPECT_TRUE(log.claimEcho("com.b", "x", SystemLog::Level::warning, "m"));
    EXPECT_FALSE(log.claimEcho("com.b", "x", SystemLog::Level::warning, "m"));
    EXPECT_FALSE(log.claimEcho("com.b", "x", SystemLog::Level::error, "n"));
    // Without the once rule every repeat is echoed; setEchoLevel opens the levels up to fault.
    log.setEchoOnce(false);
    log.setEchoLevel(SystemLog::Level::error);
    EXPECT_TRUE(log.claimEcho("com.b", "x", SystemLog::Level::fault, "m"));
    EXPECT_TRUE(log.claimEcho("com.b", "x", SystemLog::Level::fault, "m"));
    EXPECT_FALSE(log.echoes(SystemLog::Level::warning));
}
