#include "app/Support/AppMover.hpp"

#include "app/Support/Prefs.hpp"
#include "app/tests/TestEnvironment.hpp"
#include "platform/Defaults.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace wendlow;
namespace fs = std::filesystem;

namespace {

class AppMoverTest : public ::testing::Test {
protected:
    test::TestEnvironment env;
    fs::path home() const { return env.root() / "home"; }
    std::vector<std::string> asked;
    std::vector<std::string> failed;
    AppMover::Answer answer;
    bool terminated = false;

    void SetUp() override {
        env.unset("WENDLOW_SMOKE");
        fs::create_directories(home());
        Prefs::registerDefaults();
    }
    AppMover::UI ui() {
        return {[this](const std::string& m, const std::string& i) {
                    asked.push_back(m + "|" + i);
                    return answer;
                },
                [this](const std::string& m, const std::string&) { failed.push_back(m); }, [] {},
                [this] { terminated = true; }};
    }
    fs::path image(const std::string& text = "image") {
        const auto p = env.root() / "Downloads" / "Wendlow.AppImage";
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p;
    }
};

TEST_F(AppMoverTest, WhereTheApplicationCountsAsInApplications) {
    fs::create_directories(home() / "Applications");
    fs::create_directories(env.root() / "ApplicationsOld");
    std::ofstream(home() / "Applications" / "W.AppImage") << "x";
    fs::create_symlink(home() / "Applications" / "W.AppImage", env.root() / "link.AppImage");
    EXPECT_TRUE(AppMover::isInApplications(home() / "Applications" / "W.AppImage"));
    EXPECT_TRUE(AppMover::isInApplications(env.root() / "link.AppImage"));
    EXPECT_TRUE(AppMover::isInApplications("/Applications/W.AppImage"));
    EXPECT_FALSE(AppMover::isInApplications("/ApplicationsOld/W.AppImage"));
    EXPECT_FALSE(AppMover::isInApplications(home() / "ApplicationsOld" / "W.AppImage"));
    EXPECT_FALSE(AppMover::isInApplications(env.root() / "Downloads" / "W.AppImage"));
}

TEST_F(AppMoverTest, NoOfferWhenSmokeSetNotSelfContainedOrDeclined) {
    env.set("WENDLOW_SMOKE", "");
    AppMover::offerIfNeeded(ui(), image());
    env.unset("WENDLOW_SMOKE");
    AppMover::offerIfNeeded(ui(), std::nullopt);
    platform::Defaults::standard().set(Prefs::Key::moveToApplicationsDeclined, true);
    AppMover::offerIfNeeded(ui(), image());
    EXPECT_TRUE(asked.empty());
}

TEST_F(AppMoverTest, NotNowWithDontAskAgainRecordsRefusalAndKeepsFile) {
    answer = {false, true};
    const auto bundle = image();
    AppMover::offerIfNeeded(ui(), bundle);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].substr(0, asked[0].find('|')), "Move Wendlow to your Applications folder?");
    // The offer speaks of this desktop, not of another platform.
    for (const char* word : {"macOS", "Mac ", "Finder", "System Settings"})
        EXPECT_EQ(asked[0].find(word), std::string::npos) << word << " in: " << asked[0];
    EXPECT_TRUE(platform::Defaults::standard().boolean(Prefs::Key::moveToApplicationsDeclined));
    EXPECT_TRUE(fs::exists(bundle));
    EXPECT_FALSE(terminated);
}

TEST_F(AppMoverTest, MoveTrashesOlderCopyAndRunningOneThenTerminates) {
    fs::create_directories(home() / "Applications");
    std::ofstream(home() / "Applications" / "Wendlow.AppImage") << "old";
    answer = {true, true};
    const auto bundle = image("new");
    // The reopening shell starts a copy of this test's file; make it harmless.
    fs::permissions(bundle, fs::perms::owner_read | fs::perms::owner_write);
    AppMover::offerIfNeeded(ui(), bundle);
    std::ifstream in(home() / "Applications" / "Wendlow.AppImage");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    EXPECT_FALSE(fs::exists(bundle));
    const auto trash = env.root() / "data" / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "Wendlow.AppImage"));
    EXPECT_TRUE(fs::exists(trash / "files" / "Wendlow.AppImage.2"));
    EXPECT_TRUE(fs::exists(trash / "info" / "Wendlow.AppImage.trashinfo"));
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(platform::Defaults::standard().boolean(Prefs::Key::moveToApplicationsDeclined));
}

TEST_F(AppMoverTest, FailedCopyShowsSecondAlertAndKeepsRunning) {
    // A file where the Applications folder should be makes the copy fail.
    std::ofstream(home() / "Applications") << "not a folder";
    answer = {true, false};
    const auto bundle = image();
    AppMover::offerIfNeeded(ui(), bundle);
    EXPECT_EQ(failed, std::vector<std::string>{"Couldn't move Wendlow automatically"});
    EXPECT_TRUE(fs::exists(bundle));
    EXPECT_FALSE(terminated);
}

}  // namespace
