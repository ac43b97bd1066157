#include "TTS/KokoroAne/support/KokoroFixtures.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/FakeHub.hpp"

namespace ostrel::testing::kokoro {

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

constexpr std::int64_t kFloat = 1, kInt64 = 7;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeProgram(const fs::path& bundle, bool current) {
    std::ofstream(bundle / "model.mil") << "program(1.0)\n"
                                        << (current ? "[FlexibleShapeInformation = \"enumerated\"]\n" : "")
                                        << "func main() {}\n";
}

OnnxModelBuilder& castTo(OnnxModelBuilder& b, const std::string& in, const std::string& out, std::int64_t type) {
    return b.node("Cast", {in}, {out}, {{"to", type}});
}

OnnxModelBuilder stage(const std::string& name, const std::vector<float>& table) {
    OnnxModelBuilder b;
    if (name == "KokoroAlbert.mlmodelc") {
        b.input("input_ids", TensorType::int32, {1, -1}).input("attention_mask", TensorType::int32, {1, -1});
        castTo(b, "input_ids", "ids", kFloat);
        castTo(b, "attention_mask", "mask", kFloat);
        b.node("Mul", {"ids", "mask"}, {"bert_dur"}).output("bert_dur", TensorType::float32, {1, -1});
    } else if (name == "KokoroPostAlbert.mlmodelc") {
        b.input("bert_dur", TensorType::float16, {1, -1})
            .input("input_ids", TensorType::int32, {1, -1})
            .input("attention_mask", TensorType::int32, {1, -1})
            .input("style_s", TensorType::float16, {1, 128})
            .input("speed", TensorType::float16, {1})
            .constant("table", {static_cast<std::int64_t>(table.size())}, table);
        castTo(b, "input_ids", "ids64", kInt64);
        castTo(b, "speed", "speed32", kFloat);
        b.node("Gather", {"table", "ids64"}, {"raw"})
            .node("Div", {"raw", "speed32"}, {"duration"})
            .node("Identity", {"bert_dur"}, {"d"});
        castTo(b, "bert_dur", "t_en", kFloat);
        b.output("duration", TensorType::float32, {1, -1})
            .output("d", TensorType::float16, {1, -1})
            .output("t_en", TensorType::float32, {1, -1});
    } else if (name == "KokoroAlignment.mlmodelc") {
        b.input("pred_dur", TensorType::int32, {1, -1})
            .input("d", TensorType::float16, {1, -1})
            .input("t_en", TensorType::float16, {1, -1})
            .constantInt64("oneDim", {1}, {1})
            .constantInt64("flat", {1}, {1})
            .constant("one", {1}, {1.0f})
            .constant("half", {1}, {0.5f});
        castTo(b, "pred_dur", "dur64", kInt64);
        b.node("ReduceSum", {"dur64"}, {"frames"}, {{"keepdims", std::int64_t(0)}})
            .node("Reshape", {"frames", "flat"}, {"frames1"})
            .node("Concat", {"oneDim", "frames1"}, {"shape"}, {{"axis", std::int64_t(0)}})
            .node("Expand", {"one", "shape"}, {"en"})
            .node("Expand", {"half", "shape"}, {"asr"})
            .output("en", TensorType::float32, {1, -1})
            .output("asr", TensorType::float32, {1, -1});
    } else if (name == "KokoroProsody.mlmodelc") {
        b.input("en", TensorType::float16, {1, -1})
            .input("style_s", TensorType::float16, {1, 128})
            .constant("hundred", {1}, {100.0f})
            .constant("tenth", {1}, {0.1f});
        castTo(b, "en", "en32", kFloat);
        b.node("Mul", {"en32", "hundred"}, {"F0"})
            .node("Mul", {"en32", "tenth"}, {"N"})
            .output("F0", TensorType::float32, {1, -1})
            .output("N", TensorType::float32, {1, -1});
    } else if (name == "KokoroNoise_v2.mlmodelc") {
        b.input("F0_curve", TensorType::float32, {1, -1})
            .input("style_timbre", TensorType::float32, {1, 128})
            .constant("scale", {1}, {0.01f})
            .node("Mul", {"F0_curve", "scale"}, {"x_source_0"})
            .node("Identity", {"x_source_0"}, {"x_source_1"})
            .output("x_source_0", TensorType::float32, {1, -1})
            .output("x_source_1", TensorType::float32, {1, -1});
    } else if (name == "KokoroVocoder.mlmodelc") {
        b.input("asr", TensorType::float16, {1, -1})
            .input("F0_curve", TensorType::float16, {1, -1})
            .input("N_pred", TensorType::float16, {1, -1})
            .input("x_source_0", TensorType::float16, {1, -1})
            .input("x_source_1", TensorType::float16, {1, -1})
            .input("style_timbre", TensorType::float16, {1, 128});
        castTo(b, "asr", "x_pre", kFloat);
        b.output("x_pre", TensorType::float32, {1, -1});
    } else {  // tail
        std::vector<float> wave(samplesPerFrame);
        for (int i = 0; i < samplesPerFrame; ++i) wave[i] = std::sin(2.0f * 3.14159265f * 4.0f * i / samplesPerFrame);
        b.input("x_pre", TensorType::float32, {1, -1})
            .constant("wave", {1, 1, samplesPerFrame}, wave)
            .constantInt64("axis", {1}, {2})
            .constantInt64("flat", {2}, {1, -1})
            .node("Unsqueeze", {"x_pre", "axis"}, {"column"})
            .node("Mul", {"column", "wave"}, {"frames"})
            .node("Reshape", {"frames", "flat"}, {"audio"})
            .output("audio", TensorType::float32, {1, -1});
    }
    return b;
}

const std::vector<std::string>& bundles() {
    static const std::vector<std::string> names{"KokoroAlbert.mlmodelc",  "KokoroPostAlbert.mlmodelc",
                                                "KokoroAlignment.mlmodelc", "KokoroProsody.mlmodelc",
                                                "KokoroNoise_v2.mlmodelc",  "KokoroVocoder.mlmodelc",
                                                "KokoroTail_v2.mlmodelc"};
    return names;
}

}  // namespace

const std::map<std::string, int>& vocabulary() {
    static const std::map<std::string, int> map = [] {
        std::map<std::string, int> m;
        int id = 1;
        for (const char* c : {" ", ",", ".", "!", "?", ";", ":", "'"}) m[c] = id++;
        for (char c = 'a'; c <= 'z'; ++c) m[std::string(1, c)] = id++;
        for (char c = 'A'; c <= 'Z'; ++c) m[std::string(1, c)] = id++;
        for (const char* c : {"ə", "ɜ", "ɹ", "θ", "æ", "ˈ", "ː", "ɑ"}) m[c] = id++;
        return m;
    }();
    return map;
}

int idOf(const std::string& character) { return vocabulary().at(character); }

std::string vocabJson() {
    std::string json = "{";
    for (const auto& [c, id] : vocabulary()) {
        std::string key = c == "\"" ? "\\\"" : c;
        json += (json.size() > 1 ? "," : "") + std::string("\"") + key + "\":" + std::to_string(id);
    }
    return json + ",\"ab\":99,\"\":98,\"x2\":\"text\",\"Ω\":4294967296,\"ψ\":2.5}";
}

std::vector<float> uniformDurations(float value) {
    std::vector<float> table(tableSize, value);
    table[0] = 1.0f;
    return table;
}

void writeStageBundle(const fs::path& repoDir, const std::string& bundleName, const std::vector<float>& durationTable,
                      bool current) {
    const fs::path folder = stage(bundleName, durationTable).saveModelFolder(repoDir / bundleName);
    writeProgram(folder, current);
}

void writeStageBundles(const fs::path& repoDir, const std::vector<float>& durationTable, bool current) {
    for (const auto& name : bundles()) writeStageBundle(repoDir, name, durationTable, current);
}

std::vector<float> voiceStorage() {
    std::vector<float> v(510 * 256);
    for (int r = 0; r < 510; ++r)
        for (int k = 0; k < 256; ++k) v[r * 256 + k] = static_cast<float>(r) + static_cast<float>(k) / 1000.0f;
    return v;
}

std::string voicePackBinary() {
    const auto v = voiceStorage();
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
}

std::string voicePackJson(int rows, int cols) {
    const auto v = voiceStorage();
    std::ostringstream out;
    out.precision(9);
    out << "{";
    for (int r = 0; r < rows; ++r) {
        out << (r ? "," : "") << "\"" << r + 1 << "\":[";
        for (int k = 0; k < cols; ++k) out << (k ? "," : "") << v[(r % 510) * 256 + (k % 256)];
        out << "]";
    }
    out << ",\"comment\":\"ignored\"}";
    return out.str();
}

void writeEnglishRepo(const fs::path& repoDir, const std::vector<float>& durationTable) {
    writeStageBundles(repoDir, durationTable);
    std::ofstream(repoDir / "vocab.json") << vocabJson();
    std::ofstream(repoDir / "af_heart.bin", std::ios::binary) << voicePackBinary();
}

void addFolderToHub(FakeHub& hub, const fs::path& dir, const std::string& hubPrefix) {
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            hub.addFile(repoId, hubPrefix + fs::relative(entry.path(), dir).generic_string(), read(entry.path()));
}

}  // namespace ostrel::testing::kokoro
