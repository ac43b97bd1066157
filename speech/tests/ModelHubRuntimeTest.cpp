#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Download/ModelHub.hpp"
#include "support/HubFixture.hpp"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {
const std::string kVad = "Brenvale/silero-vad-coreml";
const std::string kVadModel = "silero-vad-unified-256ms-v6.2.1.mlmodelc";

std::string tinyModel() {
    return OnnxModelBuilder()
        .input("x", TensorType::float32, {1, -1})
        .constant("two", {1}, {2.0f})
        .node("Mul", {"x", "two"}, {"y"})
        .output("y", TensorType::float32, {1, -1})
        .bytes();
}

class ModelHubRuntimeTest : public HubFixture {};
}  // namespace

TEST_F(ModelHubRuntimeTest, ACorruptCachedModelIsPurgedRedownloadedAndLoadedByTheModelRuntime) {
    const std::string good = tinyModel();
    hub.addFile(kVad, kVadModel + "/coremldata.bin", "core");
    hub.addFile(kVad, kVadModel + "/model.onnx", good);
    const fs::path models = home.path() / "models";
    writeFile(models / "silero-vad" / kVadModel / "coremldata.bin", "core");
    writeFile(models / "silero-vad" / kVadModel / "model.onnx", "not an onnx model");

    const auto loaded = ModelHub::loadModels(Repo::vad, {kVadModel}, models, ComputeUnits::cpuAndNeuralEngine);
    ASSERT_EQ(loaded.count(kVadModel), 1u);
    ASSERT_TRUE(loaded.at(kVadModel));
    EXPECT_EQ(loaded.at(kVadModel)->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(loaded.at(kVadModel)->configuration().allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(readFile(models / "silero-vad" / kVadModel / "model.onnx"), good);
    EXPECT_EQ(hub.countRequests("model.onnx"), 1);
    int purges = 0;
    for (const auto& m : logged("DownloadUtils")) purges += m.rfind("Replaced the published files of ", 0) == 0;
    EXPECT_EQ(purges, 1);
}
