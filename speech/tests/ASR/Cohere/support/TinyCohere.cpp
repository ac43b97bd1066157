#include "ASR/Cohere/support/TinyCohere.hpp"

#include <nlohmann/json.hpp>

#include "platform/ml/testing/OnnxLayers.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::LayerWriter;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

constexpr std::int64_t castFloat = 1, castHalf = 10, castInt64 = 7;
constexpr std::int64_t kFeatureFrames = 3500, kEncoderFrames = 438;

OnnxModelBuilder encoder() {
    OnnxModelBuilder b;
    b.input("input_features", TensorType::float32, {1, 128, kFeatureFrames})
        .input("feature_length", TensorType::int32, {1})
        .constantInt64("s", {2}, {0, 0})
        .constantInt64("e", {2}, {2, kEncoderFrames})
        .constantInt64("ax", {2}, {1, 2})
        .node("Slice", {"input_features", "s", "e", "ax"}, {"slice"})
        .node("Transpose", {"slice"}, {"bands"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}});
    LayerWriter w(b, 1);
    const std::string length = w.op("Cast", {"feature_length"}, {{"to", castFloat}});
    const std::string scaled = w.op("Ceil", {w.op("Div", {w.mul(length, w.scalar(438.0f)), w.scalar(3500.0f)})});
    const std::string valid = w.op("Max", {w.op("Min", {scaled, w.scalar(438.0f)}), w.scalar(1.0f)});
    const std::string frames = w.op("Range", {w.scalar(0.0f), w.scalar(438.0f), w.scalar(1.0f)});
    const std::string marks = w.reshape(w.op("Cast", {w.op("Less", {frames, valid})}, {{"to", castFloat}}), {1, kEncoderFrames, 1});
    const std::string featureFrames = w.op("Range", {w.scalar(0.0f), w.scalar(3500.0f), w.scalar(1.0f)});
    const std::string beyond = w.op("Cast", {w.op("GreaterOrEqual", {featureFrames, length})}, {{"to", castFloat}});
    const std::string leftOver = w.op("ReduceSum", {w.op("Abs", {w.mul("input_features", beyond)})});
    const std::string leftOverChannel = w.op("Expand", {leftOver, w.ints({1, kEncoderFrames, 1})});
    b.node("Concat", {marks, leftOverChannel, "bands"}, {"hidden_states"}, {{"axis", std::int64_t{2}}})
        .output("hidden_states", TensorType::float32, {1, kEncoderFrames, 4});
    return b;
}

// 1 x [condition] as a float of the given shape.
std::string flagOf(LayerWriter& w, const std::string& condition) { return w.op("Cast", {condition}, {{"to", castFloat}}); }

OnnxModelBuilder decoder(const TinyCohereOptions& o) {
    const TensorType cache = o.float32Caches ? TensorType::float32 : TensorType::float16;
    const std::int64_t cacheCode = o.float32Caches ? castFloat : castHalf;
    // The script holds, per step, the choice wanted less the token a correct pipeline feeds then.
    const auto prompt = cohereLanguage::promptSequence(o.language);
    std::vector<float> script(128, 0.0f), index(kTinyCohereV);
    for (std::size_t k = 0; k < script.size(); ++k) {
        const std::int64_t wanted = k < o.script.size() ? o.script[k] : 0;
        const std::int64_t fed = k < prompt.size() ? prompt[k] : (k - 1 < o.script.size() ? o.script[k - 1] : 0);
        script[k] = static_cast<float>(((wanted - fed) % kTinyCohereV + kTinyCohereV) % kTinyCohereV);
    }
    for (int v = 0; v < kTinyCohereV; ++v) index[static_cast<std::size_t>(v)] = static_cast<float>(v);
    OnnxModelBuilder b;
    b.input("input_id", TensorType::int32, {1, 1})
        .input("position_id", TensorType::int32, {1, 1})
        .input("encoder_hidden_states", TensorType::float32, {1, kEncoderFrames, 4})
        .input("cross_attention_mask", cache, {1, 1, 1, kEncoderFrames})
        .input("attention_mask", cache, {1, 1, 1, o.v1 ? -1 : 108});
    b.constant("oneF", {1}, {1.0f}).node("Cast", {"oneF"}, {"one"}, {{"to", cacheCode}});
    LayerWriter w(b, 2);
    const std::string first = w.ints({0, 0, 0, 0}), second = w.ints({1, 1, 1, 1});
    std::string counters;
    const std::string counterCache = o.cacheExternal ? "k_cache_0" : "past_0";
    for (int layer = 0; layer < 8; ++layer) {
        const std::string k = layer == 0 ? counterCache : "k_cache_" + std::to_string(layer);
        const std::string v = "v_cache_" + std::to_string(layer);
        b.input(k, cache, {1, 8, 108, 128}).input(v, cache, {1, 8, 108, 128});
        b.node("Add", {k, "one"}, {k + "_out"}).node("Add", {v, "one"}, {v + "_out"});
        b.output(k + "_out", cache, {1, 8, 108, 128}).output(v + "_out", cache, {1, 8, 108, 128});
        for (const std::string& c : {k, v}) {
            const std::string count = w.op("Cast", {w.op("Slice", {c, first, second})}, {{"to", castFloat}});
            counters = counters.empty() ? count : w.add(counters, count);
        }
    }
    const std::string position = w.reshape(w.op("Cast", {"position_id"}, {{"to", castFloat}}), {1});
    const std::string token = w.reshape(w.op("Cast", {"input_id"}, {{"to", castFloat}}), {1});
    const std::string cacheDrift = w.op("Sub", {w.reshape(counters, {1}), w.mul(position, w.scalar(16.0f))});
    const std::string selfOpen = w.op("ReduceSum", {flagOf(w, w.op("Equal", {w.op("Cast", {"attention_mask"}, {{"to", castFloat}}), w.scalar(0.0f)})), w.ints({0, 1, 2, 3})},
                                      {{"keepdims", std::int64_t{0}}});
    const std::string selfDrift = w.op("Sub", {w.reshape(selfOpen, {1}), w.add(position, w.scalar(1.0f))});
    const std::string crossOpen =
        w.reshape(flagOf(w, w.op("Equal", {w.op("Cast", {"cross_attention_mask"}, {{"to", castFloat}}), w.scalar(0.0f)})), {kEncoderFrames});
    const std::string validMarks = w.reshape(w.slice("encoder_hidden_states", 2, 0, 1), {kEncoderFrames});
    const std::string crossWrong = flagOf(w, w.op("Greater", {w.op("ReduceSum", {w.op("Abs", {w.op("Sub", {crossOpen, validMarks})})}), w.scalar(0.5f)}));
    const std::string leftOver = w.reshape(w.slice(w.slice("encoder_hidden_states", 1, 0, 1), 2, 1, 2), {1});
    // Anything but an exact zero, NaN included (features computed from non-finite samples).
    const std::string featuresWrong = flagOf(w, w.op("Not", {w.op("Equal", {w.op("Abs", {leftOver}), w.scalar(0.0f)})}));
    const std::string step = w.op("Cast", {w.reshape("position_id", {1})}, {{"to", castInt64}});
    const std::string scripted = w.op("Gather", {w.floats({128}, script), step});
    std::string sum = w.add(scripted, token);
    sum = w.add(sum, w.mul(cacheDrift, w.scalar(5.0f)));
    sum = w.add(sum, w.mul(selfDrift, w.scalar(3.0f)));
    sum = w.add(sum, w.mul(w.reshape(crossWrong, {1}), w.scalar(11.0f)));
    sum = w.add(sum, w.mul(featuresWrong, w.scalar(13.0f)));
    sum = w.add(sum, w.scalar(64.0f * 4096.0f));  // keeps it positive for the remainder
    const std::string target = w.reshape(w.op("Mod", {sum, w.scalar(64.0f)}, {{"fmod", std::int64_t{1}}}), {1, 1, 1});
    b.constant("index", {1, 1, kTinyCohereV}, index)
        .node("Sub", {"index", target}, {"d"})
        .node("Mul", {"d", "d"}, {"q"})
        .node("Neg", {"q"}, {"raw"});
    if (o.halfLogits) b.node("Cast", {"raw"}, {"logits"}, {{"to", castHalf}});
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
