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
