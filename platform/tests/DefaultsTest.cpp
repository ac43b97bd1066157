#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace platform;
namespace fs = std::filesystem;

namespace {
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("defaults-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "domain.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, file;
};
}  // namespace

TEST_F(DefaultsTest, RegisteredDefaultsAnswerUntilAValueIsStored) {
    Defaults d(file);
    d.registerDefaults({{"recordingDays", 7}, {"packs", {"developer-tools"}}, {"smartCleanup", false}});
    EXPECT_EQ(d.integer("recordingDays"), 7);
    EXPECT_EQ(d.stringArray("packs"), std::vector<std::string>{"developer-tools"});
    EXPECT_FALSE(d.storedObject("recordingDays"));
    EXPECT_FALSE(fs::exists(file)) << "registered defaults are never stored";
    d.set("recordingDays", 30);
    EXPECT_EQ(d.integer("recordingDays"), 30);
    d.remove("recordingDays");
    EXPECT_EQ(d.integer("recordingDays"), 7);
    EXPECT_FALSE(d.contains("debugLog"));
}

TEST_F(DefaultsTest, ValuesPersistAndUnknownKeysSurviveARewrite) {
    {
        std::ofstream(file) << R"({"fromANewerVersion": {"x": [1, 2]}, "trigger": "custom"})";
    }
    Defaults d(file);
    EXPECT_EQ(d.string("trigger"), "custom");
    d.set("trigger", "fn");
    d.setData("customShortcut", {0, 1, 2, 250, 255});

    Defaults reread(file);
    EXPECT_EQ(reread.string("trigger"), "fn");
    EXPECT_EQ(reread.storedObject("fromANewerVersion"), nlohmann::json({{"x", {1, 2}}}));
    EXPECT_EQ(reread.data("customShortcut"), (Defaults::Bytes{0, 1, 2, 250, 255}));
}

TEST_F(DefaultsTest, WritesLeaveNoTemporaryFilesBehind) {
    Defaults d(file);
    for (int i = 0; i < 20; ++i) d.set("k" + std::to_string(i), i);
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++count;
    }
    EXPECT_EQ(count, 1);
}

TEST_F(DefaultsTest, CorruptFileIsSetAsideNotLost) {
    { std::ofstream(file) << "{ half a file"; }
    Defaults d(file);
    EXPECT_FALSE(d.contains("anything"));
    EXPECT_TRUE(fs::exists(dir / "domain.json.corrupt"));
    d.set("a", 1);
    EXPECT_EQ(Defaults(file).integer("a"), 1);
}

TEST_F(DefaultsTest, RemovePersistentDomainKeepsRegisteredDefaults) {
    Defaults d(file);
    d.registerDefaults({{"hasOnboarded", false}});
    d.set("hasOnboarded", true);
    d.set("inputDeviceUID", "abc");
    d.removePersistentDomain();
    EXPECT_FALSE(d.boolean("hasOnboarded"));
    EXPECT_TRUE(d.contains("hasOnboarded"));
    EXPECT_FALSE(d.contains("inputDeviceUID"));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(DefaultsTest, TypedReadsOfMismatchedValues) {
    Defaults d(file);
    d.set("s", 3);
    d.set("b", "yes");
    d.set("arr", {"a", 1, "b"});
    EXPECT_EQ(d.string("s"), std::nullopt);
    EXPECT_TRUE(d.boolean("b"));
    EXPECT_EQ(d.stringArray("arr"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.data("s"), std::nullopt);
}
