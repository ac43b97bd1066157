#include "platform/Defaults.hpp"
#include "platform/MainQueue.hpp"
#include "platform/SystemLog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>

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

namespace {
std::string defaultsFileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// Raw data is stored as standard base64 under "$data": every padding length, every byte value.
TEST_F(DefaultsTest, DataIsStoredAsBase64AndReadsBackByteForByte) {
    struct Case {
        Defaults::Bytes bytes;
        const char* encoded;
    };
    const Case cases[] = {
        {{}, ""},
        {{'M'}, "TQ=="},
        {{'M', 'a'}, "TWE="},
        {{'M', 'a', 'n'}, "TWFu"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0x00, 0x10, 0x83, 0x10}, "ABCDEA=="},
    };
    Defaults d(file);
    for (const auto& c : cases) {
        d.setData("blob", c.bytes);
        EXPECT_EQ(Defaults(file).storedObject("blob"), nlohmann::json({{"$data", c.encoded}})) << c.encoded;
        EXPECT_EQ(Defaults(file).data("blob"), c.bytes) << c.encoded;
    }
    Defaults::Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(255 - i);
    d.setData("all", all);
    EXPECT_EQ(Defaults(file).data("all"), all);
    // What other tools wrote by hand decodes too; anything that is not base64 is no data.
    d.set("hand", {{"$data", "AZaz09+/"}});
    EXPECT_EQ(d.data("hand"), (Defaults::Bytes{0x01, 0x96, 0xB3, 0xD3, 0xDF, 0xBF}));
    for (const auto& bad : {nlohmann::json({{"$data", "ab*d"}}), nlohmann::json({{"$data", 12}}),
                            nlohmann::json({{"other", "TWFu"}}), nlohmann::json("TWFu")}) {
        d.set("bad", bad);
        EXPECT_EQ(d.data("bad"), std::nullopt) << bad.dump();
    }
    EXPECT_EQ(d.data("absent"), std::nullopt);
}

TEST_F(DefaultsTest, TypedReadsConvertLikeTheSystemDoes) {
    Defaults d(file);
    struct Case {
        nlohmann::json value;
        bool boolean;
        std::int64_t integer;
        double real;
    };
    const Case cases[] = {
        {true, true, 1, 1.0},
        {false, false, 0, 0.0},
        {0, false, 0, 0.0},
        {2, true, 2, 2.0},
        {-1, true, -1, -1.0},
        {0.25, true, 0, 0.25},
        {3.9, true, 3, 3.9},
        {"1", true, 1, 0.0},
        {"true", true, 0, 0.0},
        {"YES", true, 0, 0.0},
        {"yes", true, 0, 0.0},
        {"no", false, 0, 0.0},
        {"0", false, 0, 0.0},
        {"42", false, 42, 0.0},
        {"seven", false, 0, 0.0},
        {nlohmann::json::array({1}), false, 0, 0.0},
        {nlohmann::json::object(), false, 0, 0.0},
    };
    for (const auto& c : cases) {
        d.set("v", c.value);
        EXPECT_EQ(d.boolean("v"), c.boolean) << c.value.dump();
        EXPECT_EQ(d.integer("v"), c.integer) << c.value.dump();
        EXPECT_DOUBLE_EQ(d.real("v"), c.real) << c.value.dump();
    }
    EXPECT_FALSE(d.boolean("absent"));
    EXPECT_EQ(d.integer("absent"), 0);
    EXPECT_EQ(d.real("absent"), 0.0);
    EXPECT_TRUE(d.stringArray("absent").empty());
    d.set("v", "not a list");
    EXPECT_TRUE(d.stringArray("v").empty());
    EXPECT_EQ(d.string("absent"), std::nullopt);
}

// Every stored change is announced on the main queue with its key; removing a key that is not
// stored is no change (nothing written, nothing announced).
TEST_F(DefaultsTest, ChangesAreAnnouncedAndOnlyStoredValuesReachTheFile) {
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    std::vector<std::string> changed;
    {
        Defaults d(file);
        auto sub = d.didChange.subscribe([&](const std::string& key) { changed.push_back(key); });
        d.registerDefaults({{"trigger", "fn"}, {"recordingDays", 7}});
        d.remove("trigger");
        EXPECT_FALSE(fs::exists(file)) << "removing a key that was never stored writes nothing";
        d.set("trigger", "custom");
        d.remove("trigger");
        d.remove("trigger");
        d.set("debugLog", true);
        d.removePersistentDomain();
        EXPECT_TRUE(changed.empty()) << "announcements wait for the main queue";
        queue->drain();
        EXPECT_EQ(changed, (std::vector<std::string>{"trigger", "trigger", "debugLog", ""}));

        d.set("hudPosition", "top");
        EXPECT_EQ(nlohmann::json::parse(defaultsFileText(file)), nlohmann::json({{"hudPosition", "top"}}))
            << "registered defaults never reach the file";
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        d.clearRegistered();
        EXPECT_FALSE(d.contains("recordingDays"));
        EXPECT_EQ(d.string("hudPosition"), "top");
        // A registered table adds to the keys registered before it.
        d.registerDefaults({{"a", 1}});
        d.registerDefaults({{"b", 2}});
        EXPECT_EQ(d.integer("a") + d.integer("b"), 3);
        queue->drain();
    }
    MainQueue::install(nullptr);
}

TEST_F(DefaultsTest, AFileThatHoldsNoTableIsSetAsideAndAMissingOneIsNot) {
    for (const char* text : {"[1, 2]", "\"text\"", "42", ""}) {
        fs::remove(dir / "domain.json.corrupt");
        { std::ofstream(file) << text; }
        Defaults d(file);
        EXPECT_FALSE(d.contains("0")) << text;
        EXPECT_TRUE(fs::exists(dir / "domain.json.corrupt")) << text;
        EXPECT_EQ(defaultsFileText(dir / "domain.json.corrupt"), text);
        EXPECT_FALSE(fs::exists(file)) << text;
    }
    fs::remove(dir / "domain.json.corrupt");
    Defaults fresh(dir / "none.json");
    EXPECT_FALSE(fs::exists(dir / "none.json.corrupt"));
    EXPECT_FALSE(fs::exists(dir / "none.json"));
}

// The standard domain lives under the configuration folder and follows it when reopened.
TEST_F(DefaultsTest, TheStandardDomainFollowsTheConfigurationFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", (dir / "one").c_str(), 1);
    EXPECT_EQ(Defaults::fileForDomain("com.example.x"), dir / "one" / "Wendlow" / "com.example.x.json");
    Defaults::standard();
    Defaults::reopenStandard();
    Defaults& standard = Defaults::standard();
    EXPECT_EQ(standard.file(), dir / "one" / "Wendlow" / "com.corvenith.wendlow.json");
    standard.registerDefaults({{"trigger", "fn"}});
    standard.set("insertion", "paste");
    EXPECT_TRUE(fs::exists(dir / "one" / "Wendlow" / "com.corvenith.wendlow.json"));

    fs::create_directories(dir / "two" / "Wendlow");
    { std::ofstream(dir / "two" / "Wendlow" / "com.corvenith.wendlow.json") << R"({"insertion": "accessibility"})"; }
    ::setenv("XDG_CONFIG_HOME", (dir / "two").c_str(), 1);
    Defaults::reopenStandard();
    EXPECT_EQ(&Defaults::standard(), &standard) << "references stay valid";
    EXPECT_EQ(standard.file(), dir / "two" / "Wendlow" / "com.corvenith.wendlow.json");
    EXPECT_EQ(standard.string("insertion"), "accessibility");
    EXPECT_FALSE(standard.contains("trigger")) << "registered defaults are forgotten";
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    Defaults::reopenStandard();
}

// A setting the configuration folder cannot take is not dropped in silence: it reads back for
// the rest of the run, the failure names the file and is logged and announced, and the next
// write that succeeds stores it after all.
TEST_F(DefaultsTest, AValueTheFolderCannotTakeIsReportedAndStoredOnceItCan) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> block;  // makes `folder` unwritable
        std::function<void(const fs::path& folder)> unblock;
    };
    const std::vector<Case> cases{
        {"a file where the folder should be",
         [](const fs::path& f) { std::ofstream(f) << "not a folder"; },
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directories(f);
         }},
        {"a folder without write permission",
         [](const fs::path& f) {
             fs::create_directories(f);
             fs::permissions(f, fs::perms::owner_read | fs::perms::owner_exec);
         },
         [](const fs::path& f) { fs::permissions(f, fs::perms::owner_all); }},
    };
    auto queue = std::make_shared<ManualMainQueue>();
    MainQueue::install(queue);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "Wendlow";
        fs::remove_all(folder);
        c.block(folder);
        const fs::path target = folder / "domain.json";
        if (std::ofstream(folder / "probe")) {
            // This user (root) writes where permissions say no: the case shows nothing here.
            c.unblock(folder);
            fs::remove_all(folder);
            continue;
        }
        const auto since = std::chrono::system_clock::now();
        std::vector<std::string> announced;
        Defaults d(target);
        auto sub = d.saveFailed.subscribe([&](const std::string& problem) { announced.push_back(problem); });
        EXPECT_EQ(d.saveProblem(), std::nullopt);
        d.set("insertion", "paste");
        EXPECT_EQ(d.string("insertion"), "paste") << "the value lasts for this run";
        ASSERT_TRUE(d.saveProblem().has_value()) << "a failed save was taken for a saved value";
        const std::string problem = *d.saveProblem();
        EXPECT_NE(problem.find("\"insertion\""), std::string::npos) << problem;
        EXPECT_NE(problem.find(target.string()), std::string::npos) << problem;
        EXPECT_NE(problem.find("writable"), std::string::npos) << problem;
        queue->drain();
        EXPECT_EQ(announced, std::vector<std::string>{problem});
        int logged = 0;
        for (const auto& e : SystemLog::shared().entries(Defaults::standardDomain, SystemLog::Level::error, since))
            logged += e.message == problem;
        EXPECT_EQ(logged, 1);
        EXPECT_EQ(Defaults(target).string("insertion"), std::nullopt) << "nothing was written";

        // Removing a stored key also writes the file, and fails the same way.
        d.remove("insertion");
        EXPECT_TRUE(d.saveProblem().has_value());
        queue->drain();
        EXPECT_EQ(announced.size(), 2u);

        c.unblock(folder);
        d.set("trigger", "custom");
        d.set("insertion", "paste");
        EXPECT_EQ(d.saveProblem(), std::nullopt) << "a save that succeeded still shows the old failure";
        Defaults restarted(target);
        EXPECT_EQ(restarted.string("insertion"), "paste");
        EXPECT_EQ(restarted.string("trigger"), "custom");
        queue->drain();
        EXPECT_EQ(announced.size(), 2u) << "a save that succeeded was announced as failed";
        fs::remove_all(folder);
    }
    MainQueue::install(nullptr);
}
