#include <gtest/gtest.h>

#include "Diarizer/support/ScriptedLSEEND.hpp"
#include "Diarizer/support/ScriptedSortformer.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/LS-EEND/LSEENDModel.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerModels.hpp"
#include "speech/Diarizer/Sortformer/SortformerDiarizer.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

class EndToEndDiarizerHubTest : public ostrel::testing::HubFixture {
protected:
    // Publishes a model folder's files under `path` in a hub repository.
    void publish(const std::string& repo, const std::string& path, const fs::path& folder) {
        hub.addFile(repo, path + "/coremldata.bin", "core");
        hub.addFile(repo, path + "/model.onnx", ostrel::testing::readFile(folder / "model.onnx"));
    }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(EndToEndDiarizerHubTest, SortformerModelsComeFromTheHubOnce) {
    const std::string repo = "Brenvale/diar-streaming-sortformer-coreml";
    publish(repo, "v3/fp16/Sortformer_v2.1.mlmodelc", ostrel::testing::writeScriptedSortformer(tmp / "S.mlmodelc"));
    publish(repo, "v3/fp16/SortformerOffline_v2.1.mlmodelc",
            ostrel::testing::writeScriptedOfflineSortformer(tmp / "O.mlmodelc"));
    const auto models = home.path() / "models";
    const auto config = SortformerConfig::defaultConfig();
    const auto m = SortformerModels::loadFromHuggingFace(config, models);
    EXPECT_TRUE(fs::exists(models / "sortformer/v3/fp16/Sortformer_v2.1.mlmodelc/model.onnx"));
    EXPECT_EQ(m.embeddedConfig(), (SortformerModels::EmbeddedConfig{6, 1, 7, 40, 188}));
    SortformerDiarizer d(config, DiarizerTimelineConfig::sortformerDefault());
    d.initialize(m);
    EXPECT_TRUE(d.process(ostrel::testing::toneAudio({{2.0, ostrel::testing::kLowTone}}), std::nullopt));

    // A second load finds the files and asks the hub for nothing.
    hub.clearRequests();
    SortformerModels::loadFromHuggingFace(config, models);
    EXPECT_EQ(hub.countRequests("/resolve/"), 0);
    const auto offline = OfflineSortformerModels::loadFromHuggingFace(OfflineSortformerConfig::offlineV2_1(), models,
                                                                      ComputeUnits::cpuOnly);
    EXPECT_TRUE(fs::exists(models / "sortformer/v3/fp16/SortformerOffline_v2.1.mlmodelc/model.onnx"));
    EXPECT_EQ(offline.melArray->shape(), (std::vector<std::int64_t>{1, 128, 3072}));
}

TEST_F(EndToEndDiarizerHubTest, LSEENDDownloadsTheStepFileIntoItsVariantFolder) {
    publish("Brenvale/ls-eend-coreml", "optimized/dih3/500ms/ls_eend_dih3_500ms.mlmodelc",
            ostrel::testing::writeScriptedLSEEND(tmp / "L.mlmodelc"));
    const auto base = home.path() / "models";
    const auto model = LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::Variant::dihard3,
                                                        ModelNames::LSEEND::StepSize::step500ms, base, ComputeUnits::cpuOnly);
    EXPECT_EQ(model->metadata().chunkSize, 5);
    const auto location = base / "ls-eend/dih3/optimized/dih3/500ms/ls_eend_dih3_500ms.mlmodelc";
    EXPECT_TRUE(fs::exists(location / "model.onnx"));
    EXPECT_TRUE(loggedContains("LS-EEND Model", "Models not found in cache at " + location.string() +
                                                    "; downloading optimized/dih3/500ms/ls_eend_dih3_500ms.mlmodelc"));
    // A step size the hub does not hold: the download fails and nothing is left behind as a model.
    EXPECT_ANY_THROW(LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::Variant::dihard3,
                                                      ModelNames::LSEEND::StepSize::step100ms, base,
                                                      ComputeUnits::cpuOnly));
}
