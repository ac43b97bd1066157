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

constexpr std::int64_t kFloat = 1, kInt64 = 7, kFloat16 = 10;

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
        // duration = table[id] x attention_mask / speed; d = bert_dur + mean(style_s); t_en = bert_dur / 2.
        b.input("bert_dur", TensorType::float16, {1, -1})
            .input("input_ids", TensorType::int32, {1, -1})
            .input("attention_mask", TensorType::int32, {1, -1})
            .input("style_s", TensorType::float16, {1, 128})
            .input("speed", TensorType::float16, {1})
            .constant("table", {static_cast<std::int64_t>(table.size())}, table)
            .constant("half", {1}, {0.5f});
        castTo(b, "input_ids", "ids64", kInt64);
        castTo(b, "speed", "speed32", kFloat);
        castTo(b, "bert_dur", "bert32", kFloat);
        castTo(b, "style_s", "style32", kFloat);
        castTo(b, "attention_mask", "mask32", kFloat);
        b.node("Gather", {"table", "ids64"}, {"raw"})
            .node("Mul", {"raw", "mask32"}, {"attended"})
            .node("Div", {"attended", "speed32"}, {"duration"})
            .node("ReduceMean", {"style32"}, {"style_mean"}, {{"keepdims", std::int64_t(0)}})
            .node("Add", {"bert32", "style_mean"}, {"d32"})
            .node("Mul", {"bert32", "half"}, {"t_en"});
        castTo(b, "d32", "d", kFloat16);
        b.output("duration", TensorType::float32, {1, -1})
            .output("d", TensorType::float16, {1, -1})
            .output("t_en", TensorType::float32, {1, -1});
    } else if (name == "KokoroAlignment.mlmodelc") {
        // Every frame of en holds mean(d), every frame of asr mean(t_en); the frame count is the
        // sum of pred_dur.
        b.input("pred_dur", TensorType::int32, {1, -1})
            .input("d", TensorType::float16, {1, -1})
            .input("t_en", TensorType::float16, {1, -1})
            .constantInt64("oneDim", {1}, {1})
            .constantInt64("flat", {1}, {1})
            .constant("one", {1}, {1.0f});
        castTo(b, "pred_dur", "dur64", kInt64);
        castTo(b, "d", "d32", kFloat);
        castTo(b, "t_en", "t32", kFloat);
        b.node("ReduceSum", {"dur64"}, {"frames"}, {{"keepdims", std::int64_t(0)}})
            .node("Reshape", {"frames", "flat"}, {"frames1"})
            .node("Concat", {"oneDim", "frames1"}, {"shape"}, {{"axis", std::int64_t(0)}})
            .node("Expand", {"one", "shape"}, {"ones"})
            .node("ReduceMean", {"d32"}, {"d_mean"}, {{"keepdims", std::int64_t(0)}})
            .node("ReduceMean", {"t32"}, {"t_mean"}, {{"keepdims", std::int64_t(0)}})
            .node("Mul", {"ones", "d_mean"}, {"en"})
            .node("Mul", {"ones", "t_mean"}, {"asr"})
            .output("en", TensorType::float32, {1, -1})
            .output("asr", TensorType::float32, {1, -1});
    } else if (name == "KokoroProsody.mlmodelc") {
        // F0 = 10 en + mean(style_s); N = en / 10 + mean(style_s) / 2.
        b.input("en", TensorType::float16, {1, -1})
            .input("style_s", TensorType::float16, {1, 128})
            .constant("ten", {1}, {10.0f})
            .constant("tenth", {1}, {0.1f})
            .constant("half", {1}, {0.5f});
        castTo(b, "en", "en32", kFloat);
        castTo(b, "style_s", "style32", kFloat);
        b.node("ReduceMean", {"style32"}, {"style_mean"}, {{"keepdims", std::int64_t(0)}})
            .node("Mul", {"style_mean", "half"}, {"style_half"})
            .node("Mul", {"en32", "ten"}, {"f0_base"})
            .node("Add", {"f0_base", "style_mean"}, {"F0"})
            .node("Mul", {"en32", "tenth"}, {"n_base"})
            .node("Add", {"n_base", "style_half"}, {"N"})
            .output("F0", TensorType::float32, {1, -1})
            .output("N", TensorType::float32, {1, -1});
    } else if (name == "KokoroNoise_v2.mlmodelc") {
        // x_source_0 = F0_curve / 100 + mean(style_timbre); x_source_1 = 2 x_source_0.
        b.input("F0_curve", TensorType::float32, {1, -1})
            .input("style_timbre", TensorType::float32, {1, 128})
            .constant("scale", {1}, {0.01f})
            .constant("two", {1}, {2.0f})
            .node("ReduceMean", {"style_timbre"}, {"timbre_mean"}, {{"keepdims", std::int64_t(0)}})
            .node("Mul", {"F0_curve", "scale"}, {"f0_part"})
            .node("Add", {"f0_part", "timbre_mean"}, {"x_source_0"})
            .node("Mul", {"x_source_0", "two"}, {"x_source_1"})
            .output("x_source_0", TensorType::float32, {1, -1})
            .output("x_source_1", TensorType::float32, {1, -1});
    } else if (name == "KokoroVocoder.mlmodelc") {
        // x_pre = asr + F0_curve / 100 + N_pred + x_source_0 + x_source_1 + 3 mean(style_timbre).
        b.input("asr", TensorType::float16, {1, -1})
            .input("F0_curve", TensorType::float16, {1, -1})
            .input("N_pred", TensorType::float16, {1, -1})
            .input("x_source_0", TensorType::float16, {1, -1})
            .input("x_source_1", TensorType::float16, {1, -1})
            .input("style_timbre", TensorType::float16, {1, 128})
            .constant("hundredth", {1}, {0.01f})
            .constant("three", {1}, {3.0f});
        for (const char* in : {"asr", "F0_curve", "N_pred", "x_source_0", "x_source_1", "style_timbre"})
            castTo(b, in, std::string(in) + "32", kFloat);
        b.node("ReduceMean", {"style_timbre32"}, {"timbre_mean"}, {{"keepdims", std::int64_t(0)}})
            .node("Mul", {"timbre_mean", "three"}, {"timbre_part"})
            .node("Mul", {"F0_curve32", "hundredth"}, {"f0_part"})
            .node("Sum", {"asr32", "f0_part", "N_pred32", "x_source_032", "x_source_132", "timbre_part"}, {"x_pre"})
            .output("x_pre", TensorType::float32, {1, -1});
    } else {  // tail
        std::vector<float> wave(samplesPerFrame);
        for (int i = 0; i < samplesPerFrame; ++i) wave[i] = static_cast<float>(tailWave(i));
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

double tailWave(int i) { return std::sin(2.0f * 3.14159265f * 4.0f * i / samplesPerFrame); }

double expectedVocoderOutput(const std::vector<std::int32_t>& inputIds, const std::vector<float>& styleS,
                             const std::vector<float>& styleTimbre) {
    auto mean = [](const auto& v) {
        double sum = 0;
        for (auto x : v) sum += x;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    const double ids = mean(inputIds), style = mean(styleS), timbre = mean(styleTimbre);
    const double en = ids + style, asr = ids / 2;
    const double f0 = 10 * en + style, n = en / 10 + style / 2;
    const double source0 = f0 / 100 + timbre;
    return asr + f0 / 100 + n + source0 + 2 * source0 + 3 * timbre;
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
