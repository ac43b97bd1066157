#include "speech/Diarizer/Core/DiarizerModels.hpp"

#include <gtest/gtest.h>

#include "platform/Error.hpp"
#include "speech/Diarizer/DiarizerError.hpp"
#include "platform/ml/Model.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "Diarizer/support/ScriptedDiarizerModels.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kRepo = "Brenvale/speaker-diarization-coreml";
const std::string kSeg = "pyannote_segmentation.mlmodelc";
const std::string kEmb = "wespeaker_v2.mlmodelc";

class DiarizerModelsTest : public HubFixture {
protected:
    DiarizerModelsTest() {
        hub.addFile(kRepo, kSeg + "/model.onnx", scriptedSegmentationModel());
        hub.addFile(kRepo, kSeg + "/coremldata.bin", "core");
        hub.addFile(kRepo, kEmb + "/model.onnx", scriptedEmbeddingModel());
        hub.addFile(kRepo, kEmb + "/coremldata.bin", "core");
    }
    ~DiarizerModelsTest() override { ModelHub::setDefaultModelLoader({}); }
};

}  // namespace

TEST_F(DiarizerModelsTest, DownloadsOnceAndLoadsFromTheCacheAfterwards) {
    ScopedEnv ci("CI", std::string());
    const fs::path folder = home.path() / "models" / "speaker-diarization";
    const auto first = DiarizerModels::download(folder);
    ASSERT_TRUE(first.segmentationModel && first.embeddingModel);
    EXPECT_EQ(first.segmentationModel->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(fs::exists(folder / kSeg / "model.onnx"));
    EXPECT_EQ(hub.countRequests("model.onnx"), 2);
    hub.clearRequests();
    const auto second = DiarizerModels::load(folder);
    EXPECT_EQ(hub.countRequests("model.onnx"), 0);
    EXPECT_GE(second.compilationDuration, 0.0);
}

TEST_F(DiarizerModelsTest, AFolderOfAnotherNameHoldsTheRepositoryAndLeavesItsSiblingsAlone) {
    const fs::path parent = home.path() / "models";
    writeFile(parent / "speaker-diarization" / "keep.txt", "someone else's");
    const auto models = DiarizerModels::download(parent / "mine");
    ASSERT_TRUE(models.segmentationModel);
    EXPECT_TRUE(fs::exists(parent / "mine" / "speaker-diarization" / kSeg / "model.onnx"));
    EXPECT_EQ(readFile(parent / "speaker-diarization" / "keep.txt"), "someone else's");
    EXPECT_FALSE(fs::exists(parent / "speaker-diarization" / kSeg));
}

TEST_F(DiarizerModelsTest, ACorruptCachedModelIsPurgedAndDownloadedOnce) {
    const fs::path folder = home.path() / "models" / "speaker-diarization";
    writeFile(folder / kSeg / "model.onnx", "not a model");
    writeFile(folder / kSeg / "coremldata.bin", "core");
    writeFile(folder / kEmb / "model.onnx", scriptedEmbeddingModel());
    writeFile(folder / kEmb / "coremldata.bin", "core");
    const auto models = DiarizerModels::download(folder);
    ASSERT_TRUE(models.segmentationModel);
    EXPECT_EQ(hub.countRequests(kSeg + "/model.onnx"), 1);
    EXPECT_EQ(readFile(folder / kSeg / "model.onnx"), scriptedSegmentationModel());
    EXPECT_TRUE(loggedContains("DownloadUtils", "First load failed: "));

    // A second failure after the purge is reported, not retried again.
    hub.removeFile(kRepo, kSeg + "/model.onnx");
    hub.addFile(kRepo, kSeg + "/model.onnx", "still not a model");
    writeFile(folder / kSeg / "model.onnx", "broken again");
    hub.clearRequests();
    EXPECT_ANY_THROW(DiarizerModels::download(folder));
    EXPECT_EQ(hub.countRequests(kSeg + "/model.onnx"), 1);
}

TEST_F(DiarizerModelsTest, CancellationKeepsTheCache) {
    const fs::path folder = home.path() / "models" / "speaker-diarization";
    ASSERT_NO_THROW(DiarizerModels::download(folder));
    ModelHub::setDefaultModelLoader([](const fs::path&, const ModelConfiguration&) -> LoadedModel {
        throw platform::Cancelled();
    });
    EXPECT_THROW(DiarizerModels::download(folder), platform::Cancelled);
    EXPECT_TRUE(fs::exists(folder / kSeg / "model.onnx"));
    EXPECT_TRUE(fs::exists(folder / kEmb / "model.onnx"));
    EXPECT_TRUE(loggedContains("DownloadUtils", "Load cancelled; preserving model cache. "));
}

TEST_F(DiarizerModelsTest, DefaultConfigurationFollowsTheCIVariable) {
    {
        ScopedEnv ci("CI", std::string());
        EXPECT_EQ(DiarizerModels::defaultConfiguration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
        EXPECT_TRUE(DiarizerModels::defaultConfiguration().allowLowPrecisionAccumulationOnGPU);
    }
    ScopedEnv ci("CI", std::nullopt);
    EXPECT_EQ(DiarizerModels::defaultConfiguration().computeUnits, ComputeUnits::all);
    EXPECT_EQ(DiarizerModels::requiredModelNames(), (NameSet{kSeg, kEmb}));
}

TEST_F(DiarizerModelsTest, AHubLoadWithoutEitherModelIsADownloadFailure) {
    const fs::path folder = home.path() / "models" / "speaker-diarization";
    ASSERT_NO_THROW(DiarizerModels::download(folder));
    for (const std::string& absent : {kSeg, kEmb}) {
        SCOPED_TRACE(absent);
        ModelHub::setDefaultModelLoader([absent](const fs::path& path, const ModelConfiguration& c) -> LoadedModel {
            if (path.filename() == absent) return nullptr;
            return platform::ml::Model::load(path, c);
        });
        try {
            DiarizerModels::download(folder);
            ADD_FAILURE() << "a missing model was accepted";
        } catch (const DiarizerError& e) {
            EXPECT_EQ(e.errorCase(), DiarizerErrorCase::modelDownloadFailed);
        }
    }
}

TEST_F(DiarizerModelsTest, WithoutAFolderTheModelsGoToTheDefaultDirectory) {
    const fs::path expected = home.path() / "data" / "Ostrel" / "Models" / "speaker-diarization";
    EXPECT_EQ(DiarizerModels::defaultModelsDirectory(), expected);
    const auto models = DiarizerModels::downloadIfNeeded();
    ASSERT_TRUE(models.segmentationModel && models.embeddingModel);
    EXPECT_TRUE(fs::exists(expected / kSeg / "model.onnx"));
    EXPECT_TRUE(fs::exists(expected / kEmb / "model.onnx"));
    EXPECT_EQ(hub.countRequests("model.onnx"), 2);
    // Asked again, the cached copy is used.
    hub.clearRequests();
    ASSERT_TRUE(DiarizerModels::downloadIfNeeded(expected).embeddingModel);
    EXPECT_EQ(hub.countRequests("model.onnx"), 0);
}
