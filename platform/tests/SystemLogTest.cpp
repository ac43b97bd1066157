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

TEST(SystemLog, EntriesFilterByTimeAndLevelAndRecordedOnesAreNotEchoed) {
    SystemLog log;
    std::vector<std::string> echoed;
    log.setEcho([&](const std::string& l) { echoed.push_back(l); });
    log.record("com.a", "app", SystemLog::Level::error, "recorded");
    const auto before = std::chrono::system_clock::now();
    log.log("com.a", "app", SystemLog::Level::info, "logged");
    EXPECT_EQ(echoed, std::vector<std::string>{"com.a:app <info> logged"});
    const auto recent = log.entries({}, SystemLog::Level::debug, before);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].message, "logged");
    EXPECT_GE(recent[0].date, before);
    EXPECT_EQ(log.entries({}, SystemLog::Level::debug, recent[0].date).size(), 1u) << "since includes its own moment";
    EXPECT_EQ(log.entries({}, SystemLog::Level::info).size(), 2u) << "a minimum level includes itself";
    EXPECT_EQ(log.entries({}, SystemLog::Level::notice).size(), 1u);
    EXPECT_EQ(log.entries("com.b").size(), 0u);
    EXPECT_EQ(log.entries({}, SystemLog::Level::debug, std::chrono::system_clock::now() + std::chrono::hours(1)).size(),
              0u);
    log.clear();
    EXPECT_TRUE(log.entries().empty());
    // Each level writes its own word; echo boundaries are inclusive.
    log.setEchoLevels(SystemLog::Level::debug, SystemLog::Level::fault);
    echoed.clear();
    using L = SystemLog::Level;
    for (L level : {L::debug, L::info, L::notice, L::warning, L::error, L::fault}) log.log("s", "c", level, "m");
    EXPECT_EQ(echoed, (std::vector<std::string>{"s:c <debug> m", "s:c <info> m", "s:c <notice> m", "s:c <warning> m",
                                                "s:c <error> m", "s:c <fault> m"}));
    log.setEchoLevels(L::notice, L::error);
    EXPECT_FALSE(log.echoes(L::info));
    EXPECT_TRUE(log.echoes(L::notice));
    EXPECT_TRUE(log.echoes(L::error));
    EXPECT_FALSE(log.echoes(L::fault));
    EXPECT_EQ(&SystemLog::shared(), &SystemLog::shared());
}

TEST(SystemLog, EchoesToStandardErrorUntilReplacedAndOnceMeansOncePerSetting) {
    SystemLog log;
    testing::internal::CaptureStderr();
    log.log("com.corvenith.wendlow", "insert", SystemLog::Level::warning, "paste failed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "com.corvenith.wendlow:insert <warning> paste failed\n");
    std::vector<std::string> echoed;
    log.setEcho([&](const std::string& l) { echoed.push_back(l); });
    log.setEchoOnce(true);
    log.log("s", "c", SystemLog::Level::error, "m");
    log.log("s", "c", SystemLog::Level::error, "m");
    log.log("s", "c", SystemLog::Level::fault, "m");  // another level: another entry
    log.log("t", "c", SystemLog::Level::error, "m");
    log.log("s", "d", SystemLog::Level::error, "m");
    log.log("s", "c", SystemLog::Level::error, "n");
    EXPECT_EQ(echoed.size(), 5u);
    log.setEchoOnce(true);  // setting it again forgets what was echoed
    log.log("s", "c", SystemLog::Level::error, "m");
    EXPECT_EQ(echoed.size(), 6u);
    EXPECT_EQ(log.entries().size(), 8u);
}

TEST(SystemLog, TheStoreKeepsItsCapacityOfNewestEntries) {
    {
        SystemLog fresh;
        int echoed = 0;
        fresh.setEcho([&](const std::string&) { ++echoed; });
        fresh.log("s", "c", SystemLog::Level::info, "again");
        fresh.log("s", "c", SystemLog::Level::info, "again");
        EXPECT_EQ(echoed, 2) << "repeats are echoed unless asked otherwise";
    }
    SystemLog log(2);
    log.setEcho([](const std::string&) {});
    for (const char* m : {"a", "b", "c", "d"}) log.record("s", "c", SystemLog::Level::info, m);
    const auto kept = log.entries();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].message, "c");
    EXPECT_EQ(kept[1].message, "d");
    SystemLog standard;
    standard.setEcho([](const std::string&) {});
    for (int i = 0; i < 2001; ++i) standard.record("s", "c", SystemLog::Level::debug, std::to_string(i));
    const auto all = standard.entries();
    ASSERT_EQ(all.size(), 2000u);
    EXPECT_EQ(all.front().message, "1");
}
