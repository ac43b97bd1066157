#include <gtest/gtest.h>

#include "Diarizer/support/ScriptedSortformer.hpp"
#include "platform/Paths.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerDiarizer.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Diarizer/Sortformer/SortformerModels.hpp"
#include "support/HubFixture.hpp"

// The Sortformer models as a user first meets them: fetched from the (fake) hub into the
// models folder, with the compute units the machine calls for.

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

const std::string kSortformerRepo = "Brenvale/diar-streaming-sortformer-coreml";

class SortformerHubTest : public ostrel::testing::HubFixture {
protected:
    void publish(const std::string& path, const fs::path& folder) {
        hub.addFile(kSortformerRepo, path + "/coremldata.bin", "core");
        hub.addFile(kSortformerRepo, path + "/model.onnx", ostrel::testing::readFile(folder / "model.onnx"));
    }
    fs::path defaultFolder() const { return platform::dataHome() / "Ostrel" / "Models" / "sortformer"; }
    platform::ml::testing::TempFolder tmp;
};

SortformerModels::PhysicalMemoryReader sortformerHubGib(double g) {
    return [g] { return static_cast<std::uint64_t>(g * 1073741824.0); };
}

}  // namespace

TEST_F(SortformerHubTest, TheStreamingModelLandsInTheModelsFolderWithTheMachinesComputeUnits) {
    publish("v3/fp16/Sortformer_v2.1.mlmodelc", ostrel::testing::writeScriptedSortformer(tmp / "S.mlmodelc"));
    publish("v3/fp16/SortformerNvidiaHigh_v2.1.mlmodelc", ostrel::testing::writeScriptedSortformer(tmp / "H.mlmodelc"));
    // No folder named: the models folder of the user's data home.
    const auto m = SortformerModels::loadFromHuggingFace(SortformerConfig::defaultConfig());
    EXPECT_TRUE(fs::exists(defaultFolder() / "v3/fp16/Sortformer_v2.1.mlmodelc/model.onnx"));
    EXPECT_TRUE(loggedContains("SortformerModels",
                               "Downloading Sortformer models from HuggingFace from bundle: v3/fp16/Sortformer_v2.1.mlmodelc..."));
    EXPECT_TRUE(loggedContains("SortformerModels", "Sortformer models loaded from HuggingFace in "));
    EXPECT_GE(m.compilationDuration, 0.0);
    EXPECT_LT(m.compilationDuration, 3600.0);
    EXPECT_EQ(m.chunkArray->shape(), (std::vector<std::int64_t>{1, 112, 128}));
    EXPECT_EQ(m.mainModel->configuration().computeUnits, ComputeUnits::all);

    // The large fp16 head on a small machine runs on the CPU unless the caller says otherwise.
    const auto high = SortformerConfig::highContextV2_1();
    const auto folder = home.path() / "models";
    struct Case {
        std::optional<ComputeUnits> asked;
        double gib;
        ComputeUnits expected;
    } cases[] = {
        {std::nullopt, 4.0, ComputeUnits::cpuOnly},
        {std::nullopt, 16.0, ComputeUnits::all},
        {ComputeUnits::cpuAndGPU, 4.0, ComputeUnits::cpuAndGPU},
    };
    for (const auto& c : cases) {
        const auto h = SortformerModels::loadFromHuggingFace(high, folder, c.asked, {}, sortformerHubGib(c.gib));
        EXPECT_EQ(h.mainModel->configuration().computeUnits, c.expected) << c.gib;
        EXPECT_EQ(h.chunkArray->shape(), (std::vector<std::int64_t>{1, 3048, 128}));
    }
    EXPECT_TRUE(fs::exists(folder / "sortformer/v3/fp16/SortformerNvidiaHigh_v2.1.mlmodelc/model.onnx"));
    // A variant the hub does not hold fails and leaves no model behind.
    EXPECT_ANY_THROW(SortformerModels::loadFromHuggingFace(SortformerConfig::balancedV2(), folder));
    EXPECT_FALSE(fs::exists(folder / "sortformer/v3/fp16/SortformerNvidiaLow_v2.mlmodelc/model.onnx"));
}

TEST_F(SortformerHubTest, TheOfflineDiarizerFetchesItsModelIntoTheModelsFolder) {
    OfflineSortformerDiarizer d;
    EXPECT_ANY_THROW(d.initializeFromHuggingFace(ComputeUnits::cpuOnly));
    EXPECT_FALSE(d.isAvailable());
    publish("v3/fp16/SortformerOffline_v2.1.mlmodelc", ostrel::testing::writeScriptedOfflineSortformer(tmp / "O.mlmodelc"));
    d.initializeFromHuggingFace(ComputeUnits::cpuOnly);
    ASSERT_TRUE(d.isAvailable());
    EXPECT_TRUE(fs::exists(defaultFolder() / "v3/fp16/SortformerOffline_v2.1.mlmodelc/model.onnx"));
    EXPECT_TRUE(loggedContains("OfflineSortformerModels", "Downloading offline Sortformer model: v3/fp16/SortformerOffline_v2.1.mlmodelc..."));
    EXPECT_TRUE(loggedContains("OfflineSortformerModels", "Offline Sortformer model loaded from HuggingFace in "));
    const auto t = d.processComplete(ostrel::testing::toneAudio({{0.5, 0}, {1.5, ostrel::testing::kLowTone}}));
    EXPECT_EQ(t->numFinalizedFrames(), 26);  // 201 mel frames
    ASSERT_TRUE(t->speakers().count(0));

    const auto models = OfflineSortformerModels::loadFromHuggingFace(OfflineSortformerConfig::offlineV2_1(), std::nullopt,
                                                                     ComputeUnits::cpuAndGPU);
    EXPECT_EQ(models.mainModel->configuration().computeUnits, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(models.melArray->shape(), (std::vector<std::int64_t>{1, 128, 3072}));
    EXPECT_GE(models.compilationDuration, 0.0);
    EXPECT_LT(models.compilationDuration, 3600.0);  // the time the load took, not a point on the clock
}
