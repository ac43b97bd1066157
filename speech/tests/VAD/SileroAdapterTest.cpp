// How the adapter turns the silero network's eight 32 ms windows into one chunk probability,
// on a stand-in network whose window probability is the window's last sample and whose state
// counts the windows run, one a window in the hidden half and two in the cell half, each
// scaled by the sample rate it is told over 16 kHz (the real network branches on that rate).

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
        .constant("steps", {2, 1, 1}, {1.0f, 2.0f})
        .constant("rate", {1}, {16000.0f})
        .node("Slice", {"input", "last0", "last1", "axis"}, {"output"})
        .node("Cast", {"sr"}, {"srf"}, {{"to", std::int64_t(1)}})
        .node("Div", {"srf", "rate"}, {"scale"})
        .node("Mul", {"steps", "scale"}, {"scaled"})
        .node("Add", {"state", "scaled"}, {"stateN"})
        .output("output", TensorType::float32, {1, 1})
        .output("stateN", TensorType::float32, {2, 1, 128});
    return platform::ml::Model::load(b.saveModelFolder(folder));
}

}  // namespace

TEST(SileroAdapter, TheChunkTakesTheHighestOfItsLastFiveWindowsAndCarriesTheState) {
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
        {"an onset in the last window alone counts", {{7, 0.9f}}, 0.9f},
        {"the fourth window is the first that counts", {{3, 0.95f}}, 0.95f},
        {"the third window does not count", {{2, 0.95f}}, 0.0f},
        {"a word that ended in the first three windows is silence", {{0, 0.99f}, {1, 0.98f}, {2, 0.97f}, {3, 0.2f}}, 0.2f},
        {"the highest of the counted windows, wherever it is",
         {{0, 0.99f}, {3, 0.5f}, {4, 0.1f}, {5, 0.93f}, {6, 0.7f}, {7, 0.2f}}, 0.93f},
        {"one quiet window among them changes nothing", {{3, 0.9f}, {4, 0.05f}, {5, 0.91f}, {6, 0.9f}, {7, 0.92f}}, 0.92f},
    };
    for (const auto& c : cases) {
        const auto r = vad.processChunk(chunkWith(c.windows));
        EXPECT_FLOAT_EQ(r.probability, c.probability) << c.what;
        EXPECT_EQ(r.isVoiceActive, c.probability >= 0.85f) << c.what;
        // Eight windows ran on the state: the hidden half first, then the cell half.
        EXPECT_FLOAT_EQ(r.outputState.hiddenState[0], 8.0f) << c.what;
        EXPECT_FLOAT_EQ(r.outputState.hiddenState[127], 8.0f) << c.what;
        EXPECT_FLOAT_EQ(r.outputState.cellState[0], 16.0f) << c.what;
        EXPECT_FLOAT_EQ(r.outputState.cellState[127], 16.0f) << c.what;
    }
    // The state runs on from chunk to chunk.
    const auto first = vad.processChunk(chunkWith({}));
    const auto second = vad.processChunk(chunkWith({}), first.outputState);
    EXPECT_FLOAT_EQ(second.outputState.hiddenState[5], 16.0f);
    EXPECT_FLOAT_EQ(second.outputState.cellState[5], 32.0f);
}
