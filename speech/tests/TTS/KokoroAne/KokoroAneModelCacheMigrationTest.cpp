#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ModelNames.hpp"
#include "speech/TTS/KokoroAne/Assets/KokoroAneModelCacheMigration.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kAlbert = "KokoroAlbert.mlmodelc";
const std::string kTail = "KokoroTail_v2.mlmodelc";
const std::string kCategory = "KokoroAneModelCacheMigration";

class KokoroAneModelCacheMigrationTest : public HubFixture {
protected:
    KokoroAneModelCacheMigrationTest() {
        kokoro::writeEnglishRepo(repo(), kokoro::uniformDurations(2.0f));
        // The hub holds a fresh copy of the whole folder.
        platform::ml::testing::TempFolder fresh;
        kokoro::writeEnglishRepo(fresh.path(), kokoro::uniformDurations(2.0f));
        kokoro::addFolderToHub(hub, fresh.path(), "ANE/");
    }
    fs::path models() const { return home.path() / "models"; }
    fs::path repo() const { return models() / "kokoro-82m-coreml" / "ANE"; }
    fs::path backup(const std::string& name) const {
        return repo() / KokoroAneModelCompatibility::backupName(name);
    }
    // A legacy bundle: runs, but its program text lacks the flexible-shape marker.
    void makeStale(const std::string& name) {
        fs::remove_all(repo() / name);
        kokoro::writeStageBundle(repo(), name, kokoro::uniformDurations(2.0f), false);
    }
    void serveStale(const std::string& name) {
        platform::ml::testing::TempFolder stale;
        kokoro::writeStageBundle(stale.path(), name, kokoro::uniformDurations(2.0f), false);
        kokoro::addFolderToHub(hub, stale.path(), "ANE/");
    }
    void repair() { coordinator.repairIfNeeded(Repo::kokoroAne, models(), repo()); }
    int fileRequests() const { return hub.countRequests("/resolve/main/"); }

    KokoroAneModelCacheMigrationCoordinator coordinator;
};

}  // namespace

TEST_F(KokoroAneModelCacheMigrationTest, CurrentBundlesCostNoMoveNoMessageAndNoRequest) {
    repair();
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(logged(kCategory).empty());
    EXPECT_TRUE(KokoroAneModelCompatibility::isCurrent(repo() / kAlbert));
}

TEST_F(KokoroAneModelCacheMigrationTest, StaleMeansPresentWithoutTheMarkerOrWithoutAProgramFile) {
    makeStale(kTail);
    fs::remove(repo() / "KokoroProsody.mlmodelc" / "model.mil");
    fs::remove_all(repo() / kAlbert);
    const auto& all = ModelNames::KokoroAne::requiredCoreMLModels();
    EXPECT_EQ(KokoroAneModelCompatibility::existingBundlesRequiringMigration(repo(), {all.begin(), all.end()}),
              (std::vector<std::string>{"KokoroProsody.mlmodelc", kTail}))
        << "sorted; an absent bundle is not stale";

    // A program file that is empty, or a folder that cannot be read as one, is stale too.
    ostrel::testing::writeFile(repo() / "KokoroProsody.mlmodelc" / "model.mil", "");
    EXPECT_FALSE(KokoroAneModelCompatibility::isCurrent(repo() / "KokoroProsody.mlmodelc"));
    fs::remove(repo() / "KokoroProsody.mlmodelc" / "model.mil");
    fs::create_directories(repo() / "KokoroProsody.mlmodelc" / "model.mil");
    EXPECT_FALSE(KokoroAneModelCompatibility::isCurrent(repo() / "KokoroProsody.mlmodelc"));
}

TEST_F(KokoroAneModelCacheMigrationTest, TwoStaleBundlesAreSetAsideDownloadedCheckedAndTheBackupsRemoved) {
    makeStale(kTail);
    makeStale(kAlbert);
    repair();
    EXPECT_TRUE(KokoroAneModelCompatibility::isCurrent(repo() / kAlbert));
    EXPECT_TRUE(KokoroAneModelCompatibility::isCurrent(repo() / kTail));
    EXPECT_FALSE(fs::exists(backup(kAlbert)));
    EXPECT_FALSE(fs::exists(backup(kTail)));
    EXPECT_TRUE(loggedContains(kCategory, "Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: "
                                          "KokoroAlbert.mlmodelc, KokoroTail_v2.mlmodelc"));
    EXPECT_TRUE(loggedContains(kCategory, "Kokoro ANE flexible-shape cache migration completed"));
    EXPECT_EQ(hub.countRequests("/resolve/main/ANE/KokoroAlbert.mlmodelc/model.mil"), 1);
    EXPECT_EQ(hub.countRequests("/resolve/main/ANE/KokoroProsody.mlmodelc/"), 0) << "current bundles stay";
    const auto before = hub.requests().size();
    repair();
    EXPECT_EQ(hub.requests().size(), before);
}

TEST_F(KokoroAneModelCacheMigrationTest, AFailedDownloadPutsTheOldBundlesBackAndThrows) {
    makeStale(kTail);
    makeStale(kAlbert);
    const std::string oldProgram = readFile(repo() / kAlbert / "model.mil");
    hub.setScript([](const FakeHub::Request& r, FakeHub::Reply& reply) {
        if (r.path.find("KokoroTail_v2.mlmodelc/model.onnx") != std::string::npos) reply.status = 403;
    });
    EXPECT_ANY_THROW(repair());
    EXPECT_EQ(readFile(repo() / kAlbert / "model.mil"), oldProgram) << "the old copy is back, not the fresh one";
    EXPECT_TRUE(fs::exists(repo() / kTail / "model.onnx"));
    EXPECT_FALSE(KokoroAneModelCompatibility::isCurrent(repo() / kTail));
    EXPECT_FALSE(fs::exists(backup(kAlbert)));
    EXPECT_FALSE(fs::exists(backup(kTail)));
}

TEST_F(KokoroAneModelCacheMigrationTest, AReplacementThatStillLacksTheMarkerIsRefusedAndRolledBack) {
    makeStale(kTail);
    serveStale(kTail);
    try {
        repair();
        FAIL();
    } catch (const KokoroAneError& e) {
        EXPECT_STREQ(e.what(), "KokoroAne download failed: Replacement bundles still lack FlexibleShapeInformation: "
                               "KokoroTail_v2.mlmodelc");
    }
    EXPECT_TRUE(fs::exists(repo() / kTail / "model.onnx"));
    EXPECT_FALSE(fs::exists(backup(kTail)));
}

TEST_F(KokoroAneModelCacheMigrationTest, ACrashBetweenSetAsideAndDownloadIsRecoveredAndTheMigrationRunsAgain) {
    makeStale(kTail);
    makeStale(kAlbert);
    fs::rename(repo() / kAlbert, backup(kAlbert));  // the crashed run had set one aside
    repair();
    EXPECT_TRUE(loggedContains(kCategory, "Recovered interrupted Kokoro ANE cache migration for KokoroAlbert.mlmodelc"));
    EXPECT_TRUE(loggedContains(kCategory, "KokoroAlbert.mlmodelc, KokoroTail_v2.mlmodelc"));
    EXPECT_TRUE(KokoroAneModelCompatibility::isCurrent(repo() / kAlbert));
    EXPECT_TRUE(KokoroAneModelCompatibility::isCurrent(repo() / kTail));
    EXPECT_FALSE(fs::exists(backup(kAlbert)));
}

TEST_F(KokoroAneModelCacheMigrationTest, ACrashAfterAGoodDownloadOnlyDropsTheBackup) {
    makeStale(kTail);
    fs::rename(repo() / kTail, backup(kTail));
    kokoro::writeStageBundle(repo(), kTail, kokoro::uniformDurations(2.0f), true);
    repair();
    EXPECT_FALSE(fs::exists(backup(kTail)));
    EXPECT_TRUE(KokoroAneModelCompatibility::isCurrent(repo() / kTail));
    EXPECT_EQ(fileRequests(), 0);
}

TEST_F(KokoroAneModelCacheMigrationTest, ASecondRepairOfTheFolderWaitsForTheFirstInsteadOfRestoringUnderIt) {
    makeStale(kAlbert);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    hub.setScript([&](const FakeHub::Request& r, FakeHub::Reply&) {
        if (r.path.find("KokoroAlbert.mlmodelc/model.onnx") != std::string::npos && !held.exchange(true))
            released.wait_for(std::chrono::seconds(20));  // bounded, should the test fail early
    });
    auto first = std::async(std::launch::async, [&] { repair(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto waitFor = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    EXPECT_TRUE(fs::exists(backup(kAlbert))) << "the first repair is downloading with its backup set aside";
    auto second = std::async(std::launch::async, [&] { repair(); });
    ASSERT_TRUE(waitFor([&] { return coordinator.repairsInProgress(repo()) == 2; }));
    // Given time to run, the second repair stays parked: an unguarded one would finish here,
    // having dropped or restored the first one's backup.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(fs::exists(backup(kAlbert))) << "the second repair has not touched the backup";
    release.set_value();
    EXPECT_NO_THROW(first.get());
    EXPECT_NO_THROW(second.get());
    EXPECT_FALSE(loggedContains(kCategory, "Recovered interrupted"));
    EXPECT_TRUE(KokoroAneModelCompatibility::isCurrent(repo() / kAlbert));
    EXPECT_FALSE(fs::exists(backup(kAlbert)));
    EXPECT_EQ(hub.countRequests("KokoroAlbert.mlmodelc/model.onnx"), 1) << "the second found nothing left to do";
    EXPECT_EQ(coordinator.repairsInProgress(repo()), 0);
}
