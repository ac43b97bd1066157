// The detector reads its model's outputs by value whatever their element type: a model whose
// probability and states come out in half precision gives the same chunk results.

#include "speech/VAD/VadManager.hpp"

#include <gtest/gtest.h>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace ostrel;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TempFolder;
using platform::ml::testing::TensorType;

TEST(VadOutputTypes, HalfPrecisionOutputsAreReadByValue) {
    TempFolder tmp;
    OnnxModelBuilder b;
    b.input("audio_input", TensorType::float32, {1, 4160})
        .input("hidden_state", TensorType::float32, {1, 128})
        .input("cell_state", TensorType::float32, {1, 128})
        .constantInt64("axis", {1}, {1})
        .constantInt64("p0", {1}, {64})
        .constantInt64("p1", {1}, {65})
        .constant("one", {1}, {1.0f})
        .constant("two", {1}, {2.0f})
        .node("Slice", {"audio_input", "p0", "p1", "axis"}, {"p"})
        .node("Add", {"hidden_state", "one"}, {"h"})
        .node("Add", {"cell_state", "two"}, {"c"})
        .node("Cast", {"p"}, {"vad_output"}, {{"to", std::int64_t{10}}})
        .node("Cast", {"h"}, {"new_hidden_state"}, {{"to", std::int64_t{10}}})
        .node("Cast", {"c"}, {"new_cell_state"}, {{"to", std::int64_t{10}}})
        .output("vad_output", TensorType::float16, {1, 1})
        .output("new_hidden_state", TensorType::float16, {1, 128})
        .output("new_cell_state", TensorType::float16, {1, 128});
    VadManager vad(VadConfig{}, platform::ml::Model::load(b.saveModelFolder(tmp / "Half.mlmodelc")));
    const auto first = vad.processChunk(std::vector<float>(4096, 0.5f));
    EXPECT_FLOAT_EQ(first.probability, 0.5f);
    EXPECT_FALSE(first.isVoiceActive);
    const auto second = vad.processChunk(std::vector<float>(4096, 0.875f), first.outputState);
    EXPECT_FLOAT_EQ(second.probability, 0.875f);
    EXPECT_TRUE(second.isVoiceActive);
    for (std::size_t i : {std::size_t{0}, std::size_t{127}}) {
        EXPECT_FLOAT_EQ(second.outputState.hiddenState[i], 2.0f) << i;
        EXPECT_FLOAT_EQ(second.outputState.cellState[i], 4.0f) << i;
    }
}
