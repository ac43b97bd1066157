#include "speech/tests/TTS/G2P/support/G2PFixtures.hpp"

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {
constexpr int kVocab = 8;
}

void writeEnglishG2PModels(const fs::path& dir, const std::vector<int>& script, int stop) {
    OnnxModelBuilder()
        .input("input_ids", TensorType::int32, {1, -1})
        .node("Cast", {"input_ids"}, {"f"}, {{"to", std::int64_t(1)}})
        .constantInt64("axis", {1}, {2})
        .node("Unsqueeze", {"f", "axis"}, {"encoder_hidden_states"})
        .output("encoder_hidden_states", TensorType::float32, {1, -1, 1})
        .saveModelFolder(dir / "G2PEncoder.mlmodelc");
    std::vector<float> table(65 * kVocab, 0.0f);
    for (int row = 0; row < 65; ++row) {
        const int id = row < int(script.size()) ? script[row] : stop;
        if (id >= 0) table[row * kVocab + id] = 1.0f;
    }
    OnnxModelBuilder()
        .input("decoder_input_ids", TensorType::int32, {1, -1})
        .input("encoder_hidden_states", TensorType::float32, {1, -1, 1})
        .input("position_ids", TensorType::int32, {1, -1})
        .input("causal_mask", TensorType::float32, {1, -1, -1})
        .constant("table", {65, kVocab}, table)
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .constantInt64("zero", {1}, {0})
        .node("Shape", {"decoder_input_ids"}, {"shape"})
        .node("Slice", {"shape", "one", "two"}, {"length"})
        .node("Slice", {"table", "zero", "length", "zero"}, {"rows"})
        .node("Unsqueeze", {"rows", "zero"}, {"logits"})
        .output("logits", TensorType::float32, {1, -1, kVocab})
        .saveModelFolder(dir / "G2PDecoder.mlmodelc");
}


}  // namespace ostrel::testing
