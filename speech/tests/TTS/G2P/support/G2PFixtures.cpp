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

namespace {
// One-hot logits [1, L, vocab] of the float values `value` [1, L].
void oneHot(OnnxModelBuilder& b, const std::string& value, int vocab) {
    std::vector<float> ids(static_cast<std::size_t>(vocab));
    for (int i = 0; i < vocab; ++i) ids[static_cast<std::size_t>(i)] = static_cast<float>(i);
    b.constant("vocab_ids", {1, 1, vocab}, ids)
        .constantInt64("last_axis", {1}, {2})
        .node("Unsqueeze", {value, "last_axis"}, {"value3"})
        .node("Equal", {"value3", "vocab_ids"}, {"hot"})
        .node("Cast", {"hot"}, {"logits"}, {{"to", std::int64_t(1)}});
}
}  // namespace

void writeEnglishCopyG2PModels(const fs::path& dir, int vocab, bool raiseWordIds) {
    OnnxModelBuilder encoder;
    encoder.input("input_ids", TensorType::int32, {1, -1}).node("Cast", {"input_ids"}, {"ids_f"}, {{"to", std::int64_t(1)}});
    if (raiseWordIds) {
        encoder.constant("special_top", {1}, {2.5f})
            .node("Greater", {"ids_f", "special_top"}, {"is_word"})
            .node("Cast", {"is_word"}, {"raise"}, {{"to", std::int64_t(1)}})
            .node("Add", {"ids_f", "raise"}, {"f"});
    } else {
        encoder.node("Identity", {"ids_f"}, {"f"});
    }
    encoder.constantInt64("axis", {1}, {2})
        .node("Unsqueeze", {"f", "axis"}, {"encoder_hidden_states"})
        .output("encoder_hidden_states", TensorType::float32, {1, -1, 1})
        .saveModelFolder(dir / "G2PEncoder.mlmodelc");
    OnnxModelBuilder b;
    b.input("decoder_input_ids", TensorType::int32, {1, -1})
        .input("encoder_hidden_states", TensorType::float32, {1, -1, 1})
        .input("position_ids", TensorType::int32, {1, -1})
        .input("causal_mask", TensorType::float32, {1, -1, -1})
        .constantInt64("flat", {1}, {-1})
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .constant("mask_scale", {1}, {1.0f / 10000.0f})
        .node("Reshape", {"encoder_hidden_states", "flat"}, {"enc"})
        .node("Cast", {"position_ids"}, {"pos"}, {{"to", std::int64_t(7)}})
        .node("Sub", {"pos", "one"}, {"next_index"})
        .node("Sub", {"pos", "two"}, {"prev_index"})
        .node("Gather", {"enc", "next_index"}, {"next"})
        .node("Gather", {"enc", "prev_index"}, {"prev"})
        .node("Cast", {"decoder_input_ids"}, {"fed"}, {{"to", std::int64_t(1)}})
        .node("ReduceSum", {"causal_mask", "two"}, {"row_sum"}, {{"keepdims", std::int64_t(0)}})
        .node("ReduceSum", {"causal_mask", "one"}, {"column_sum"}, {{"keepdims", std::int64_t(0)}})
        .node("Add", {"row_sum", "column_sum"}, {"mask_sum"})
        .node("Mul", {"mask_sum", "mask_scale"}, {"mask_part"})
        .node("Cast", {"prev_index"}, {"row_index"}, {{"to", std::int64_t(1)}})
        .node("Sub", {"fed", "prev"}, {"drift"})
        .node("Sum", {"next", "drift", "mask_part", "row_index"}, {"value"});
    oneHot(b, "value", vocab);
    b.output("logits", TensorType::float32, {1, -1, vocab}).saveModelFolder(dir / "G2PDecoder.mlmodelc");
}

void writeMultilingualEchoG2PModels(const fs::path& dir) {
    constexpr int vocab = 262;
    OnnxModelBuilder()
        .input("input_ids", TensorType::int32, {1, -1})
        .input("attention_mask", TensorType::int32, {1, -1})
        .node("Cast", {"input_ids"}, {"f"}, {{"to", std::int64_t(1)}})
        .node("Cast", {"attention_mask"}, {"m"}, {{"to", std::int64_t(1)}})
        .node("Mul", {"f", "m"}, {"masked"})
        .constantInt64("axis", {1}, {2})
        .node("Unsqueeze", {"masked", "axis"}, {"last_hidden_state"})
        .output("last_hidden_state", TensorType::float32, {1, -1, 1})
        .saveModelFolder(dir / "MultilingualG2PEncoder.mlmodelc");
    OnnxModelBuilder b;
    b.input("decoder_input_ids", TensorType::int32, {1, -1})
        .input("encoder_hidden_states", TensorType::float32, {1, -1, 1})
        .input("encoder_attention_mask", TensorType::int32, {1, -1})
        .constantInt64("flat", {1}, {-1})
        .constantInt64("zero64", {}, {0})
        .constantInt64("one64", {}, {1})
        .constantInt64("zero1", {1}, {0})
        .constant("pad", {1}, {0.0f})
        .constant("eos", {1}, {1.0f})
        .node("Reshape", {"encoder_hidden_states", "flat"}, {"enc"})
        .node("Cast", {"encoder_attention_mask"}, {"mask_f"}, {{"to", std::int64_t(1)}})
        .node("Reshape", {"mask_f", "flat"}, {"mask"})
        .node("Concat", {"pad", "enc"}, {"enc_before"}, {{"axis", std::int64_t(0)}})
        .node("Shape", {"enc"}, {"enc_len1"})
        .node("Squeeze", {"enc_len1", "zero1"}, {"enc_len"})
        .node("Sub", {"enc_len", "one64"}, {"last"})
        .node("Shape", {"decoder_input_ids"}, {"dec_shape"})
        .node("Gather", {"dec_shape", "one64"}, {"dec_len"})
        .node("Range", {"zero64", "dec_len", "one64"}, {"rows"})
        .node("Min", {"rows", "last"}, {"clamped"})
        .node("Gather", {"enc", "clamped"}, {"here"})
        .node("Gather", {"mask", "clamped"}, {"here_mask"})
        .node("Gather", {"enc_before", "rows"}, {"before"})
        .node("Cast", {"decoder_input_ids"}, {"fed2"}, {{"to", std::int64_t(1)}})
        .node("Reshape", {"fed2", "flat"}, {"fed"})
        .node("Mul", {"here", "here_mask"}, {"kept"})
        .node("Sub", {"fed", "before"}, {"drift"})
        .node("Add", {"kept", "drift"}, {"copied"})
        .node("GreaterOrEqual", {"rows", "enc_len"}, {"past_end"})
        .node("Where", {"past_end", "eos", "copied"}, {"value1"})
        .constantInt64("row_shape", {2}, {1, -1})
        .node("Reshape", {"value1", "row_shape"}, {"value"});
    oneHot(b, "value", vocab);
    b.output("logits", TensorType::float32, {1, -1, vocab}).saveModelFolder(dir / "MultilingualG2PDecoder.mlmodelc");
}

}  // namespace ostrel::testing
