#include "ASR/Paraformer/support/TinyParaformer.hpp"

#include <nlohmann/json.hpp>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/FakeHub.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

OnnxModelBuilder preprocessor() {
    OnnxModelBuilder b;
    b.input("waveform", TensorType::float32, {1, -1})
        .constantInt64("shape", {3}, {1, -1, 960})
        .constantInt64("s", {1}, {0})
        .constantInt64("e", {1}, {560})
        .constantInt64("ax", {1}, {2})
        .node("Reshape", {"waveform", "shape"}, {"frames"})
        .node("Slice", {"frames", "s", "e", "ax"}, {"features"})
        .output("features", TensorType::float32, {1, -1, 560});
    return b;
}

OnnxModelBuilder encoder() {
    OnnxModelBuilder b;
    b.input("speech", TensorType::float32, {1, -1, 560})
        .input("speech_lengths", TensorType::int32, {1})
        .constantInt64("s", {1}, {0})
        .constantInt64("e", {1}, {512})
        .constantInt64("ax", {1}, {2})
        .node("Slice", {"speech", "s", "e", "ax"}, {"enc_out"})
        .output("enc_out", TensorType::float32, {1, -1, 512});
    return b;
}

OnnxModelBuilder alphas() {
    OnnxModelBuilder b;
    b.input("enc_out", TensorType::float32, {1, -1, 512})
        .constantInt64("s", {1}, {0})
        .constantInt64("e", {1}, {1})
        .constantInt64("ax", {1}, {2})
        .constant("scale", {1}, {32768.0f})
        .node("Slice", {"enc_out", "s", "e", "ax"}, {"first"})
        .node("Squeeze", {"first", "ax"}, {"scaled"})
        .node("Div", {"scaled", "scale"}, {"alphas"})
        .output("alphas", TensorType::float32, {1, -1});
    return b;
}

OnnxModelBuilder decoder(const TinyParaformerOptions& o) {
    std::vector<float> script(128, 0.0f), index(static_cast<std::size_t>(o.vocabularySize));
    for (std::size_t k = 0; k < o.script.size() && k < 128; ++k) script[k] = static_cast<float>(o.script[k]);
    for (std::size_t v = 0; v < index.size(); ++v) index[v] = static_cast<float>(v);
    OnnxModelBuilder b;
    b.input("enc", TensorType::float32, {1, 512, 512})
        .input("elen", TensorType::int32, {1})
        .input("ac", TensorType::float32, {1, 128, 512})
        .input("tn", TensorType::int32, {1})
        .constant("script", {1, 128, 1}, script)
        .constant("index", {1, 1, o.vocabularySize}, index)
        .node("Sub", {"index", "script"}, {"d"})
        .node("Mul", {"d", "d"}, {"q"})
        .node("Neg", {"q"}, {"logits"})
        .output("logits", TensorType::float32, {1, 128, o.vocabularySize});
    return b;
}

std::vector<std::pair<std::string, OnnxModelBuilder>> models(const std::string& precision, const TinyParaformerOptions& o) {
    const std::string suffix = precision == "int8" ? "_int8" : "";
    std::vector<std::pair<std::string, OnnxModelBuilder>> out;
    out.emplace_back("ParaformerPreprocessor", preprocessor());
    out.emplace_back("ParaformerEncoder" + suffix, encoder());
    out.emplace_back("ParaformerCifAlphas", alphas());
    out.emplace_back("ParaformerDecoder" + suffix, decoder(o));
    return out;
}

std::string vocabularyJson(const TinyParaformerOptions& o) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, piece] : o.vocabulary.empty() ? tinyParaformerVocabulary() : o.vocabulary)
        j[std::to_string(id)] = piece;
    return j.dump();
}

}  // namespace

std::map<std::int64_t, std::string> tinyParaformerVocabulary() {
    return {{3, "\u2581\u4F60"}, {4, "\u597D"}, {5, "\u4E16"}, {6, "\u754C"},
            {7, "hel@@"},        {8, "lo"},     {9, "\u2581ok"}, {10, ""}};
}

void writeTinyParaformerModelSet(const fs::path& folder, const std::string& precision, const TinyParaformerOptions& options) {
    for (auto& [name, model] : models(precision, options)) {
        model.saveModelFolder(folder / (name + ".mlmodelc"));
        writeFile(folder / (name + ".mlmodelc") / "coremldata.bin", "core");
    }
    writeFile(folder / "vocab.json", vocabularyJson(options));
}

void publishTinyParaformerModelSet(FakeHub& hub, const std::string& precision, const TinyParaformerOptions& options) {
    const std::string repo = "Brenvale/paraformer-large-zh-coreml";
    for (auto& [name, model] : models(precision, options)) {
        hub.addFile(repo, name + ".mlmodelc/model.onnx", model.bytes());
        hub.addFile(repo, name + ".mlmodelc/coremldata.bin", "core");
    }
    hub.addFile(repo, "vocab.json", vocabularyJson(options));
}

std::vector<float> weightedFrames(const std::vector<float>& alphas, float level) {
    std::vector<float> audio;
    audio.reserve(alphas.size() * 960);
    for (const float a : alphas) {
        audio.push_back(a);
        audio.insert(audio.end(), 959, level);
    }
    return audio;
}

void makeLoud(std::vector<float>& audio, int firstHop, int lastHop, float level) {
    for (std::size_t i = static_cast<std::size_t>(firstHop) * 160; i < static_cast<std::size_t>(lastHop + 1) * 160 && i < audio.size(); ++i)
        if (i % 960 != 0) audio[i] = level;
}

}  // namespace ostrel::testing
