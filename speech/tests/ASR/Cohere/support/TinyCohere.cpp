#include "ASR/Cohere/support/TinyCohere.hpp"

#include <nlohmann/json.hpp>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

OnnxModelBuilder encoder() {
    OnnxModelBuilder b;
    b.input("input_features", TensorType::float32, {1, 128, 3500})
        .input("feature_length", TensorType::int32, {1})
        .constantInt64("s", {2}, {0, 0})
        .constantInt64("e", {2}, {4, 438})
        .constantInt64("ax", {2}, {1, 2})
        .node("Slice", {"input_features", "s", "e", "ax"}, {"slice"})
        .node("Transpose", {"slice"}, {"hidden_states"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .output("hidden_states", TensorType::float32, {1, 438, 4});
    return b;
}

OnnxModelBuilder decoder(const TinyCohereOptions& o) {
    const TensorType cache = o.float32Caches ? TensorType::float32 : TensorType::float16;
    const std::int64_t cacheCode = o.float32Caches ? 1 : 10;
    std::vector<float> script(128, 0.0f), index(kTinyCohereV);
    for (std::size_t k = 0; k < o.script.size() && k < script.size(); ++k) script[k] = static_cast<float>(o.script[k]);
    for (int v = 0; v < kTinyCohereV; ++v) index[static_cast<std::size_t>(v)] = static_cast<float>(v);
    OnnxModelBuilder b;
    b.input("input_id", TensorType::int32, {1, 1})
        .input("position_id", TensorType::int32, {1, 1})
        .input("encoder_hidden_states", TensorType::float32, {1, 438, 4})
        .input("cross_attention_mask", cache, {1, 1, 1, 438})
        .input("attention_mask", cache, {1, 1, 1, o.v1 ? -1 : 108});
    const std::string counterCache = o.cacheExternal ? "k_cache_0" : "past_0";
    for (int layer = 0; layer < 8; ++layer) {
        const std::string k = layer == 0 ? counterCache : "k_cache_" + std::to_string(layer);
        const std::string v = "v_cache_" + std::to_string(layer);
        b.input(k, cache, {1, 8, 108, 128}).input(v, cache, {1, 8, 108, 128});
        b.node("Add", {k, "one"}, {k + "_out"}).node("Identity", {v}, {v + "_out"});
        b.output(k + "_out", cache, {1, 8, 108, 128}).output(v + "_out", cache, {1, 8, 108, 128});
    }
    b.constant("oneF", {1}, {1.0f})
        .node("Cast", {"oneF"}, {"one"}, {{"to", cacheCode}})
        .constant("script", {128}, script)
        .constant("index", {1, 1, kTinyCohereV}, index)
        .constantInt64("zero4", {4}, {0, 0, 0, 0})
        .constantInt64("one4", {4}, {1, 1, 1, 1})
        .node("Slice", {counterCache, "zero4", "one4"}, {"counterHalf"})
        .node("Cast", {"counterHalf"}, {"counterF"}, {{"to", std::int64_t{1}}})
        .node("Cast", {"counterF"}, {"counter"}, {{"to", std::int64_t{7}}})
        .constantInt64("flat", {1}, {1})
        .node("Reshape", {"counter", "flat"}, {"step"})
        .node("Gather", {"script", "step"}, {"target"})
        .node("Sub", {"index", "target"}, {"d"})
        .node("Mul", {"d", "d"}, {"q"})
        .node("Neg", {"q"}, {"raw"});
    if (o.halfLogits) b.node("Cast", {"raw"}, {"logits"}, {{"to", std::int64_t{10}}});
    else b.node("Identity", {"raw"}, {"logits"});
    b.output("logits", o.halfLogits ? TensorType::float16 : TensorType::float32, {1, 1, kTinyCohereV});
    return b;
}

}  // namespace

std::map<std::int64_t, std::string> tinyCohereVocabulary() {
    return {{5, "\u2581caf"},    {6, "<0xC3>"},     {7, "<0xA9>"},     {8, "\u2581ok"},   {9, "<|emo|>"},
            {10, "\u2581bonjour"}, {11, "\u2581le"}, {12, "\u2581monde"}, {13, "<0xFF>"}, {14, "<0xZZ>"},
            {15, "<0x41"},       {16, "!"},         {17, "<0xE2>"},    {18, "<0x96>"},    {19, "<0x81>"}};
}

void writeTinyCohereModelSet(const fs::path& folder, const TinyCohereOptions& options) {
    encoder().saveModelFolder(folder / "cohere_encoder.mlmodelc");
    decoder(options).saveModelFolder(folder / (options.v1 ? "cohere_decoder_cache_external.mlmodelc"
                                                          : "cohere_decoder_cache_external_v2.mlmodelc"));
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, piece] : tinyCohereVocabulary()) j[std::to_string(id)] = piece;
    writeFile(folder / "vocab.json", j.dump());
}

}  // namespace ostrel::testing
