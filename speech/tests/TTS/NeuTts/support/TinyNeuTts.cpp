#include "TinyNeuTts.hpp"

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/FakeHub.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

namespace fs = std::filesystem;
using platform::ml::testing::Attribute;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::StateEntry;
using platform::ml::testing::TensorType;

namespace ostrel::testing::neutts {

namespace {

const std::string kRepo = "Brenvale/neutts-2e-coreml";

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<float> iota(int n, float offset) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = offset + static_cast<float>(i);
    return v;
}

std::vector<float> oneHot(int index) {
    std::vector<float> v(vocabSize, 0.0f);
    v[static_cast<std::size_t>(index)] = 1.0f;
    return v;
}

// logits = -|ids - target|: the best token is `target`.
void peakAt(OnnxModelBuilder& b, const std::string& target, const std::string& out) {
    b.constant("ids", {vocabSize}, iota(vocabSize, 0.0f))
        .node("Sub", {"ids", target}, {"diff"})
        .node("Abs", {"diff"}, {"dist"})
        .node("Neg", {"dist"}, {out});
}

OnnxModelBuilder prefill(const Options& o) {
    OnnxModelBuilder b;
    b.input("input_ids", TensorType::int32, {1, 768}).input("input_len", TensorType::int32, {1});
    b.node("Cast", {"input_len"}, {"len_f"}, {{"to", std::int64_t{1}}});
    if (o.textTokenInsteadOfSpeech >= 0) {
        b.constant("zero", {1}, {0.0f}).constant("text", {1}, {static_cast<float>(o.textTokenInsteadOfSpeech)});
        b.node("Mul", {"len_f", "zero"}, {"len0"}).node("Add", {"len0", "text"}, {"target"});
    } else {
        b.constant("offset", {1}, {static_cast<float>(speechBase + 1000)}).node("Add", {"len_f", "offset"}, {"target"});
    }
    peakAt(b, "target", "logits_f");
    if (o.halfLogits) {
        b.node("Cast", {"logits_f"}, {"logits_last"}, {{"to", std::int64_t{10}}});
        b.output("logits_last", TensorType::float16, {vocabSize});
    } else {
        b.node("Identity", {"logits_f"}, {"logits_last"});
        b.output("logits_last", TensorType::float32, {vocabSize});
    }
    const int n = static_cast<int>(28 * o.kvElementsPerLayer);
    b.constant("kk", {n}, iota(n, 0.0f)).node("Identity", {"kk"}, {"kv_k"}).output("kv_k", TensorType::float32, {n});
    b.constant("vv", {n}, iota(n, 1000.0f)).node("Identity", {"vv"}, {"kv_v"}).output("kv_v", TensorType::float32, {n});
    return b;
}

OnnxModelBuilder decode(const Options& o) {
    OnnxModelBuilder b;
    b.input("input_ids", TensorType::int32, {1, 1}).input("cur_len", TensorType::int32, {1});
    for (int i = 0; i < 28; ++i) {
        for (const std::string kind : {"kv_k_", "kv_v_"}) {
            const std::string name = kind + std::to_string(i);
            b.input(name, TensorType::float16, {layerElements})
                .node("Identity", {name}, {name + "_out"})
                .output(name + "_out", TensorType::float16, {layerElements});
        }
    }
    b.node("Cast", {"cur_len"}, {"pos_f"}, {{"to", std::int64_t{1}}});
    if (o.textTokenInsteadOfSpeech >= 0) {
        b.constant("zero", {1}, {0.0f}).constant("text", {1}, {static_cast<float>(o.textTokenInsteadOfSpeech)});
        b.node("Mul", {"pos_f", "zero"}, {"pos0"}).node("Add", {"pos0", "text"}, {"target"});
    } else {
        b.constant("base", {1}, {static_cast<float>(speechBase)}).node("Add", {"pos_f", "base"}, {"target"});
    }
    peakAt(b, "target", "peak");
    // From endFromPosition on, the end token outscores everything.
    b.constant("endFrom", {1}, {static_cast<float>(o.endFromPosition) - 0.5f})
        .node("Greater", {"pos_f", "endFrom"}, {"late"})
        .node("Cast", {"late"}, {"late_f"}, {{"to", std::int64_t{1}}})
        .constant("endHot", {vocabSize}, [] {
            auto v = oneHot(endId);
            for (auto& x : v) x *= 100000.0f;
            return v;
        }())
        .node("Mul", {"late_f", "endHot"}, {"boost"})
        .node("Add", {"peak", "boost"}, {"logits_f"});
    if (o.logitsAsInt32) {
        b.node("Cast", {"logits_f"}, {"logits"}, {{"to", std::int64_t{6}}});
        b.output("logits", TensorType::int32, {vocabSize});
    } else {
        b.node("Identity", {"logits_f"}, {"logits"});
        b.output("logits", TensorType::float32, {vocabSize});
    }
    return b;
}

std::vector<StateEntry> states() {
    std::vector<StateEntry> out;
    for (int i = 0; i < 28; ++i)
        for (const std::string kind : {"kv_k_", "kv_v_"}) {
            const std::string name = kind + std::to_string(i);
            out.push_back({name, name, name + "_out"});
        }
    return out;
}

std::string stateJson() {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : states()) list.push_back({{"name", s.name}, {"input", s.input}, {"output", s.output}});
    return nlohmann::json{{"states", list}}.dump();
}

OnnxModelBuilder codec() {
    OnnxModelBuilder b;
    b.input("codes", TensorType::int32, {1, -1})
        .node("Cast", {"codes"}, {"codes_f"}, {{"to", std::int64_t{1}}})
        .constantInt64("flat", {1}, {-1})
        .node("Reshape", {"codes_f", "flat"}, {"audio"})
        .output("audio", TensorType::float32, {-1});
    return b;
}

std::map<std::string, std::string> files(const Options& o) {
    std::map<std::string, std::string> out;
    out["LM-Prefill-T768-M2048-fp16.mlmodelc/model.onnx"] = prefill(o).bytes();
    out["LM-Decode-M2048-fp16-stateful.mlmodelc/model.onnx"] = decode(o).bytes();
    out["LM-Decode-M2048-fp16-stateful.mlmodelc/state.json"] = stateJson();
    out["NeuCodec-Decoder-fp16.mlmodelc/model.onnx"] = codec().bytes();
    for (const auto* m : {"LM-Prefill-T768-M2048-fp16", "LM-Decode-M2048-fp16-stateful", "NeuCodec-Decoder-fp16"})
        out[std::string(m) + ".mlmodelc/coremldata.bin"] = "core";
    out["tokenizer.json"] = tokenizerJson();
    return out;
}

}  // namespace

std::string tokenizerJson(bool withEmotions) {
    nlohmann::json vocab = nlohmann::json::object();
    int next = 20;
    const std::string symbols = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,!?'\"";
    for (const char c : symbols) vocab[std::string(1, c)] = next++;
    vocab["\u0120"] = next++;  // the space byte
    vocab["He"] = next++;
    vocab["Hel"] = next++;
    vocab["Hell"] = next++;
    vocab["Hello"] = next++;
    vocab["\u0120w"] = next++;
    nlohmann::json merges = {"H e", "He l", "Hel l", "Hell o", nlohmann::json::array({"\u0120", "w"})};
    nlohmann::json added = nlohmann::json::array();
    auto add = [&](const std::string& token, int id) { added.push_back({{"id", id}, {"content", token}}); };
    add("<|TEXT_PROMPT_START|>", 1);
    add("<|TEXT_PROMPT_END|>", 2);
    add("<|SPEECH_GENERATION_START|>", 3);
    add("<|SPEECH_GENERATION_END|>", endId);
    if (withEmotions) {
        int id = 5;
        for (const auto* e : {"ANGRY", "DISGUSTED", "FEARFUL", "HAPPY", "SAD", "SURPRISED"})
            add(std::string("<|") + e + "|>", id++);
    }
    add("<|speech_0|>", speechBase);
    return nlohmann::json{{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}}}, {"added_tokens", added}}
        .dump();
}

std::string speakerJson(int codeCount, const std::string& text) {
    std::vector<int> codes;
    for (int i = 0; i < codeCount; ++i) codes.push_back(i);
    return nlohmann::json{{"codes", codes}, {"text", text}}.dump();
}

void writeModels(const fs::path& repoDir, const Options& options) {
    for (const auto& [path, content] : files(options)) writeFile(repoDir / path, content);
}

void writeRepo(const fs::path& repoDir, const Options& options) {
    writeModels(repoDir, options);
    for (const auto* s : {"emily", "paul", "sophie", "steven"})
        writeFile(repoDir / "samples" / (std::string(s) + ".json"), speakerJson(3));
}

void addToHub(FakeHub& hub, const Options& options) {
    for (const auto& [path, content] : files(options)) hub.addFile(kRepo, path, content);
    for (const auto* s : {"emily", "paul", "sophie", "steven"})
        hub.addFile(kRepo, "samples/" + std::string(s) + ".json", speakerJson(3));
}

}  // namespace ostrel::testing::neutts
