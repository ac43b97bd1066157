// How the adapter turns the silero network's eight 32 ms windows into one chunk probability,
// on a stand-in network whose window probability is the window's last sample and whose state
// counts the windows run.

#include "speech/VAD/VadManager.hpp"

#include <gtest/gtest.h>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace ostrel;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

std::shared_ptr<platform::ml::Model> windowStandIn(const std::filesystem::path& folder) {
    OnnxModelBuilder b;
    b.input("input", TensorType::float32, {1, 576})
        .input("state", TensorType::float32, {2, 1, 128})
        .input("sr", TensorType::int64, {1})
        .constantInt64("axis", {1}, {1})
        .constantInt64("last0", {1}, {575})
        .constantInt64("last1", {1}, {576})
        .constant("one", {1}, {1.0f})
        .node("Slice", {"input", "last0", "last1", "axis"}, {"output"})
        .node("Add", {"state", "one"}, {"stateN"})
        .output("output", TensorType::float32, {1, 1})
        .output("stateN", TensorType::float32, {2, 1, 128});
    return platform::ml::Model::load(b.saveModelFolder(folder));
}

}  // namespace

TEST(SileroAdapter, TheChunkTakesTheHighestWindowAfterTheFirstAndCarriesTheState) {
    platform::ml::testing::TempFolder tmp;
    VadManager vad(VadConfig{}, windowStandIn(tmp / "Silero.mlmodelc"));
    // Window k ends at sample 512 k + 511: that sample is its probability.
    auto chunkWith = [](std::vector<std::pair<int, float>> lastSamples) {
        std::vector<float> chunk(4096, 0.0f);
        for (auto [window, value] : lastSamples) chunk[static_cast<std::size_t>(window * 512 + 511)] = value;
        return chunk;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> windows;
        float probability;
    } cases[] = {
        {"speech in the first window only (within the padding)", {{0, 0.99f}}, 0.0f},
        {"the second window counts", {{0, 0.99f}, {1, 0.6f}}, 0.6f},
        {"the last window counts", {{7, 0.9f}}, 0.9f},
        {"one quiet window does not pull speech down",
         {{1, 0.9f}, {2, 0.95f}, {3, 0.93f}, {4, 0.1f}, {5, 0.97f}, {6, 0.9f}, {7, 0.92f}}, 0.97f},
        {"the highest of the counted windows", {{0, 0.9f}, {3, 0.2f}, {5, 0.4f}, {6, 0.3f}}, 0.4f},
    };
    for (const auto& c : cases) {
        const auto r = vad.processChunk(chunkWith(c.windows));
        EXPECT_FLOAT_EQ(r.probability, c.probability) << c.what;
        EXPECT_EQ(r.isVoiceActive, c.probability >= 0.85f) << c.what;
        // Eight windows ran on the state, hidden and cell alike.
        EXPECT_FLOAT_EQ(r.outputState.hiddenState[0], 8.0f) << c.what;
        EXPECT_FLOAT_EQ(r.outputState.cellState[127], 8.0f) << c.what;
    }
    // The state runs on from chunk to chunk.
    const auto first = vad.processChunk(chunkWith({}));
    const auto second = vad.processChunk(chunkWith({}), first.outputState);
    EXPECT_FLOAT_EQ(second.outputState.hiddenState[5], 16.0f);
}
