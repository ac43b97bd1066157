#include <gtest/gtest.h>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/WordSpotting/CtcModels.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrModels.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "support/HubFixture.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using platform::ml::testing::TempFolder;
using testing::readFile;
using testing::writeFile;

const std::string kRepo = "Brenvale/parakeet-ctc-110m-coreml";

TEST(CtcModelVariant, CasesNamesAndRepositories) {
    EXPECT_EQ(ctcModelVariant::allCases(), (std::vector<CtcModelVariant>{CtcModelVariant::ctc110m, CtcModelVariant::ctc06b}));
    EXPECT_EQ(ctcModelVariant::fromRawValue("ctc06b"), CtcModelVariant::ctc06b);
    EXPECT_EQ(ctcModelVariant::fromRawValue("ctc110M"), std::nullopt);
    EXPECT_EQ(ctcModelVariant::displayName(CtcModelVariant::ctc110m), "Parakeet CTC 110M (hybrid)");
    EXPECT_EQ(ctcModelVariant::displayName(CtcModelVariant::ctc06b), "Parakeet CTC 0.6B (pure)");
    EXPECT_EQ(ctcModelVariant::repo(CtcModelVariant::ctc06b), Repo::parakeetCtc06b);
    testing::TempHome home;
    EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b),
              home.path() / "data" / "Ostrel" / "Models" / "parakeet-ctc-0.6b-coreml");
    const auto c = CtcModels::defaultConfiguration();
    EXPECT_EQ(c.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(c.allowLowPrecisionAccumulationOnGPU);
}

TEST(CtcModels, VocabularyFileShapes) {
    TempFolder tmp;
    writeFile(tmp / "vocab.json", R"({"7": "a", "+8": "b", "-1": "c", "x": "d", "99999999999999999999": "e"})");
    EXPECT_EQ(CtcModels::loadVocabulary(tmp.path()),
              (std::map<std::int64_t, std::string>{{7, "a"}, {8, "b"}, {-1, "c"}}));
    // Any other shape fails instead of loading an empty vocabulary (which would put the blank at 0).
    for (const std::string bad : {R"(["a", "b"])", R"({"0": "a", "1": 2})", "\"text\""}) {
        writeFile(tmp / "vocab.json", bad);
        EXPECT_THROW((void)CtcModels::loadVocabulary(tmp.path()), AsrModelsError) << bad;
    }
    writeFile(tmp / "vocab.json", "{");
    EXPECT_THROW((void)CtcModels::loadVocabulary(tmp.path()), std::exception);
    TempFolder empty;
    try {
        (void)CtcModels::loadVocabulary(empty.path());
        ADD_FAILURE();
    } catch (const AsrModelsError& e) {
        EXPECT_EQ(e.what(), "ASR model 'vocab.json' not found at: " + (empty.path() / "vocab.json").string());
    }
}

TEST(CtcModels, DirectLoadNeedsEachBundleInTurn) {
    TempFolder tmp;
    testing::writeTinyCtcModelSet(tmp.path());
    const auto models = CtcModels::loadDirect(tmp.path(), CtcModelVariant::ctc06b);
    EXPECT_EQ(models.vocabulary.size(), 12u);
    EXPECT_EQ(models.variant, CtcModelVariant::ctc06b);
    EXPECT_TRUE(CtcModels::modelsExist(tmp.path()));
    fs::remove_all(tmp / "MelSpectrogram.mlmodelc");
    fs::remove_all(tmp / "AudioEncoder.mlmodelc");
    EXPECT_FALSE(CtcModels::modelsExist(tmp.path()));
    try {
        (void)CtcModels::loadDirect(tmp.path(), CtcModelVariant::ctc110m);
        ADD_FAILURE();
    } catch (const AsrModelsError& e) {
        EXPECT_EQ(e.what(), "ASR model 'MelSpectrogram' not found at: " + (tmp / "MelSpectrogram.mlmodelc").string());
    }
}

class CtcModelsHub : public testing::HubFixture {
protected:
    fs::path folder() const { return home.path() / "data" / "Ostrel" / "Models" / "parakeet-ctc-110m-coreml"; }
    int purges() const {
        int n = 0;
        for (const auto& m : logged("DownloadUtils")) n += m.rfind("Replaced the published files of ", 0) == 0;
        return n;
    }
};

TEST_F(CtcModelsHub, DownloadsOnceThenFindsTheFilesPresent) {
    testing::publishTinyCtcModelSet(hub, kRepo);
    const auto models = CtcModels::downloadAndLoad(std::nullopt, CtcModelVariant::ctc110m);
    EXPECT_EQ(models.vocabulary.at(10), "\u2581data");
    EXPECT_EQ(models.configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(CtcModels::modelsExist(folder()));
    EXPECT_TRUE(loggedContains("CtcModels", "Successfully downloaded CTC models (Parakeet CTC 110M (hybrid))"));
    EXPECT_TRUE(loggedContains("CtcModels", "Successfully loaded CTC models (Parakeet CTC 110M (hybrid)) and vocabulary"));

    const int fetched = hub.countRequests("/resolve/");
    EXPECT_EQ(CtcModels::download(std::nullopt, CtcModelVariant::ctc110m), folder());
    EXPECT_TRUE(loggedContains("CtcModels", "CTC models already present at: " + folder().string()));
    EXPECT_EQ(hub.countRequests("/resolve/"), fetched);

    // Without "vocab.json" the folder is not complete and is fetched again.
    fs::remove(folder() / "vocab.json");
    (void)CtcModels::download(std::nullopt, CtcModelVariant::ctc110m);
    EXPECT_TRUE(fs::exists(folder() / "vocab.json"));
}

TEST_F(CtcModelsHub, ACorruptCachedModelIsPurgedAndFetchedOnce) {
    testing::publishTinyCtcModelSet(hub, kRepo);
    (void)CtcModels::download(std::nullopt, CtcModelVariant::ctc110m);
    const std::string good = readFile(folder() / "AudioEncoder.mlmodelc" / "model.onnx");
    writeFile(folder() / "AudioEncoder.mlmodelc" / "model.onnx", "garbage");
    const auto models = CtcModels::load(folder(), CtcModelVariant::ctc110m);
    EXPECT_TRUE(models.encoder);
    EXPECT_EQ(readFile(folder() / "AudioEncoder.mlmodelc" / "model.onnx"), good);
    EXPECT_EQ(purges(), 1);
    EXPECT_TRUE(loggedContains("DownloadUtils", "First load failed: "));
}

// A model loader that hands back no model for one of the two bundles fails the load with the
// loader's message; no model set with a missing half is made.
TEST_F(CtcModelsHub, ALoadThatYieldsNoModelForEitherBundleFails) {
    testing::publishTinyCtcModelSet(hub, kRepo);
    (void)CtcModels::download(std::nullopt, CtcModelVariant::ctc110m);
    struct LoaderReset {
        ~LoaderReset() { ModelHub::setDefaultModelLoader({}); }
    } reset;
    for (const std::string missing : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}) {
        SCOPED_TRACE(missing);
        ModelHub::setDefaultModelLoader([missing](const fs::path& folder, const ModelConfiguration& configuration) {
            return folder.filename() == missing ? LoadedModel{} : platform::ml::Model::load(folder, configuration);
        });
        try {
            (void)CtcModels::load(folder(), CtcModelVariant::ctc110m);
            ADD_FAILURE() << "no error";
        } catch (const AsrModelsError& e) {
            EXPECT_STREQ(e.what(), "Failed to load ASR models: Failed to load CTC MelSpectrogram or AudioEncoder models");
        }
    }
}

TEST_F(CtcModelsHub, OfflineAFailedLoadKeepsTheCache) {
    testing::publishTinyCtcModelSet(hub, kRepo);
    (void)CtcModels::download(std::nullopt, CtcModelVariant::ctc110m);
    writeFile(folder() / "AudioEncoder.mlmodelc" / "model.onnx", "garbage");
    ModelHub::setOfflineMode(true);
    EXPECT_ANY_THROW((void)CtcModels::load(folder(), CtcModelVariant::ctc110m));
    EXPECT_TRUE(loggedContains("DownloadUtils", "Offline mode: load failed and re-download blocked. "));
    EXPECT_EQ(purges(), 0);
    EXPECT_EQ(readFile(folder() / "AudioEncoder.mlmodelc" / "model.onnx"), "garbage");
}

TEST_F(CtcModelsHub, AForcedDownloadReplacesTheCopyOnlyWhenTheNewOneIsComplete) {
    testing::publishTinyCtcModelSet(hub, kRepo);
    (void)CtcModels::download(std::nullopt, CtcModelVariant::ctc110m);
    writeFile(folder() / "vocab.json", R"({"0": "old"})");

    // The hub fails: the cached copy stays as it was.
    hub.setScript([](const testing::FakeHub::Request& r, testing::FakeHub::Reply& reply) {
        if (r.path.find("/resolve/") != std::string::npos) reply.status = 404, reply.body = "gone";
    });
    EXPECT_ANY_THROW((void)CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, true));
    EXPECT_EQ(readFile(folder() / "vocab.json"), R"({"0": "old"})");
    EXPECT_TRUE(CtcModels::modelsExist(folder()));
    for (const auto& entry : fs::directory_iterator(folder().parent_path()))
        EXPECT_EQ(entry.path().filename(), "parakeet-ctc-110m-coreml") << "left behind: " << entry.path();

    // Offline, nothing is deleted or fetched.
    hub.setScript(nullptr);
    ModelHub::setOfflineMode(true);
    EXPECT_EQ(CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, true), folder());
    EXPECT_EQ(readFile(folder() / "vocab.json"), R"({"0": "old"})");
    ModelHub::setOfflineMode(false);

    // The hub answers: the new copy replaces the old one.
    EXPECT_EQ(CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, true), folder());
    EXPECT_EQ(readFile(folder() / "vocab.json"), testing::tinyCtcVocabJson());
    EXPECT_EQ(CtcModels::load(folder(), CtcModelVariant::ctc110m).vocabulary.size(), 12u);
}

TEST_F(CtcModelsHub, AForcedDownloadIntoAnEmptyPlaceFetches) {
    testing::publishTinyCtcModelSet(hub, kRepo);
    EXPECT_FALSE(fs::exists(folder()));
    (void)CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, true);
    EXPECT_TRUE(CtcModels::modelsExist(folder()));
}

}  // namespace
}  // namespace ostrel
