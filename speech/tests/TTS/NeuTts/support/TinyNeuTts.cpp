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
        // The prompt must start with "<|TEXT_PROMPT_START|>" (1): any other first id moves the peak.
        b.constant("offset", {1}, {static_cast<float>(speechBase + 1000)})
            .constant("three", {1}, {3.0f})
            .constant("startId", {1}, {1.0f})
            .constantInt64("s0", {1}, {0})
            .constantInt64("s1", {1}, {1})
            .constantInt64("ax1", {1}, {1})
            .node("Slice", {"input_ids", "s0", "s1", "ax1"}, {"first2"})
            .node("Cast", {"first2"}, {"first_f2"}, {{"to", std::int64_t{1}}})
            .constantInt64("flat1", {1}, {1})
            .node("Reshape", {"first_f2", "flat1"}, {"first_f"})
            .node("Sub", {"first_f", "startId"}, {"firstOff"})
            .node("Mul", {"firstOff", "three"}, {"firstTerm"})
            .node("Add", {"len_f", "offset"}, {"base_target"})
            .node("Add", {"base_target", "firstTerm"}, {"target"});
    }
    peakAt(b, "target", "logits_f");
    if (o.halfLogits) {
        b.node("Cast", {"logits_f"}, {"logits_last"}, {{"to", std::int64_t{10}}});
        b.output("logits_last", TensorType::float16, {vocabSize});
    } else {
        b.node("Identity", {"logits_f"}, {"logits_last"});
        b.output("logits_last", TensorType::float32, {vocabSize});
    }
    // The caches: kv_k[i] = i + prompt length, kv_v[i] = 1000 + i - prompt length.
    const int n = static_cast<int>(28 * o.kvElementsPerLayer);
    b.constant("kk", {n}, iota(n, 0.0f)).node("Add", {"kk", "len_f"}, {"kv_k"}).output("kv_k", TensorType::float32, {n});
    b.constant("vv", {n}, iota(n, 1000.0f)).node("Sub", {"vv", "len_f"}, {"kv_v"}).output("kv_v", TensorType::float32, {n});
    return b;
}

OnnxModelBuilder decode(const Options& o) {
    OnnxModelBuilder b;
    b.input("input_ids", TensorType::int32, {1, 1}).input("cur_len", TensorType::int32, {1});
    // Each step counts in the caches: every kv_k value goes up by 1, every kv_v value down by 1.
    b.constant("stateStep", {1}, {1.0f});
    for (int i = 0; i < 28; ++i) {
        for (const std::string kind : {"kv_k_", "kv_v_"}) {
            const std::string name = kind + std::to_string(i);
            b.input(name, TensorType::float16, {layerElements})
                .node("Cast", {name}, {name + "_f"}, {{"to", std::int64_t{1}}})
                .node(kind == "kv_k_" ? "Add" : "Sub", {name + "_f", "stateStep"}, {name + "_next"})
                .node("Cast", {name + "_next"}, {name + "_out"}, {{"to", std::int64_t{10}}})
                .output(name + "_out", TensorType::float16, {layerElements});
        }
    }
    b.node("Cast", {"cur_len"}, {"pos_f"}, {{"to", std::int64_t{1}}});
    if (o.textTokenInsteadOfSpeech >= 0) {
        b.constant("zero", {1}, {0.0f}).constant("text", {1}, {static_cast<float>(o.textTokenInsteadOfSpeech)});
        b.node("Mul", {"pos_f", "zero"}, {"pos0"}).node("Add", {"pos0", "text"}, {"target"});
    } else {
        // The peak is speech code cur_len when the step reads everything it should, else elsewhere:
        //   + 3 (cur_len - k0)                    k0 = kv_k_0[0], which counts the position
        //   + 2 ((fed token - speech_0 - cur_len + 1) mod 1001)   the token picked at the last step
        //   + 5 (v27 - v0 - 108)                  v0 = kv_v_0[0], v27 = kv_v_27[0]: per-layer caches
        //   + 7 (k0 + v0 - 1000)                  the key cache in kv_k, the value cache in kv_v
        //   + 11 (kv_k_0[1] - k0 - 1)             every element of a layer's cache
        b.constantInt64("s0", {1}, {0}).constantInt64("s1", {1}, {1}).constantInt64("s2", {1}, {2});
        b.constantInt64("ax0", {1}, {0});
        for (const std::string name : {"kv_k_0", "kv_v_0", "kv_v_27"})
            b.node("Slice", {name + "_f", "s0", "s1", "ax0"}, {name + "_first"});
        b.node("Slice", {"kv_k_0_f", "s1", "s2", "ax0"}, {"kv_k_0_second"})
            .constant("w11", {1}, {11.0f})
            .node("Sub", {"kv_k_0_second", "kv_k_0_first"}, {"elementGap"})
            .node("Sub", {"elementGap", "one"}, {"elementOff"})
            .node("Mul", {"elementOff", "w11"}, {"elementTerm"});
        b.node("Cast", {"input_ids"}, {"tau2"}, {{"to", std::int64_t{1}}})
            .constantInt64("flat1", {1}, {1})
            .node("Reshape", {"tau2", "flat1"}, {"tau"})
            .constant("base", {1}, {static_cast<float>(speechBase)})
            .constant("one", {1}, {1.0f})
            .constant("k1001", {1}, {1001.0f})
            .constant("k108", {1}, {108.0f})
            .constant("k1000", {1}, {1000.0f})
            .constant("w2", {1}, {2.0f})
            .constant("w3", {1}, {3.0f})
            .constant("w5", {1}, {5.0f})
            .constant("w7", {1}, {7.0f})
            .node("Sub", {"pos_f", "kv_k_0_first"}, {"posOff"})
            .node("Mul", {"posOff", "w3"}, {"posTerm"})
            .node("Sub", {"tau", "base"}, {"tauCode"})
            .node("Sub", {"tauCode", "pos_f"}, {"tauOff0"})
            .node("Add", {"tauOff0", "one"}, {"tauOff1"})
            .node("Mod", {"tauOff1", "k1001"}, {"tauOff"}, {{"fmod", std::int64_t{1}}})
            .node("Mul", {"tauOff", "w2"}, {"tauTerm"})
            .node("Sub", {"kv_v_27_first", "kv_v_0_first"}, {"layerGap"})
            .node("Sub", {"layerGap", "k108"}, {"layerOff"})
            .node("Mul", {"layerOff", "w5"}, {"layerTerm"})
            .node("Add", {"kv_k_0_first", "kv_v_0_first"}, {"kvSum"})
            .node("Sub", {"kvSum", "k1000"}, {"kvOff"})
            .node("Mul", {"kvOff", "w7"}, {"kvTerm"})
            .node("Add", {"pos_f", "base"}, {"t0"})
            .node("Add", {"t0", "posTerm"}, {"t1"})
            .node("Add", {"t1", "tauTerm"}, {"t2"})
            .node("Add", {"t2", "layerTerm"}, {"t3"})
            .node("Add", {"t3", "kvTerm"}, {"t4"})
            .node("Add", {"t4", "elementTerm"}, {"target"});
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

OnnxModelBuilder codec(const Options& o) {
    OnnxModelBuilder b;
    b.input("codes", TensorType::int32, {1, -1})
        .node("Cast", {"codes"}, {"codes_f"}, {{"to", std::int64_t{1}}})
        .constantInt64("flat", {1}, {-1})
        .node("Reshape", {"codes_f", "flat"}, {"computed"});
    b.output("audio", lieAboutAudio(b, "computed", "audio", o.codecLie), {-1});
    return b;
}

std::map<std::string, std::string> files(const Options& o) {
    std::map<std::string, std::string> out;
    out["LM-Prefill-T768-M2048-fp16.mlmodelc/model.onnx"] = prefill(o).bytes();
    out["LM-Decode-M2048-fp16-stateful.mlmodelc/model.onnx"] = decode(o).bytes();
    out["LM-Decode-M2048-fp16-stateful.mlmodelc/state.json"] = stateJson();
    out["NeuCodec-Decoder-fp16.mlmodelc/model.onnx"] = codec(o).bytes();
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
