#include "ASR/SenseVoice/support/TinySenseVoice.hpp"

#include <nlohmann/json.hpp>

#include "platform/ml/testing/OnnxLayers.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/FakeHub.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::LayerWriter;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

constexpr std::int64_t castFloat = 1;
constexpr float kPaddingId = 11;  // what the encoder says for frames beyond "speech_lengths"

OnnxModelBuilder preprocessor() {
    OnnxModelBuilder b;
    b.input("waveform", TensorType::float32, {1, -1})
        .constantInt64("shape", {3}, {1, -1, 160})
        .constantInt64("pads", {6}, {0, 0, 0, 0, 0, 399})
        .node("Reshape", {"waveform", "shape"}, {"frames"})
        .node("Pad", {"frames", "pads"}, {"padded"});
    // Value 559 of every frame is 1, as a real front end leaves no frame of audio all zeros.
    LayerWriter w(b, 1);
    const std::string ones = w.add(w.mul(w.slice("frames", 2, 0, 1), w.scalar(0.0f)), w.scalar(1.0f));
    b.node("Concat", {"padded", ones}, {"features"}, {{"axis", std::int64_t{2}}})
        .output("features", TensorType::float32, {1, -1, 560});
    return b;
}

OnnxModelBuilder encoder(bool halfLogits) {
    std::vector<float> index(kTinySenseVoiceV);
    for (int v = 0; v < kTinySenseVoiceV; ++v) index[static_cast<std::size_t>(v)] = static_cast<float>(v);
    OnnxModelBuilder b;
    b.input("speech", TensorType::float32, {1, -1, 560})
        .input("speech_lengths", TensorType::int32, {1})
        .input("language", TensorType::int32, {1})
        .input("textnorm", TensorType::int32, {1})
        .constant("index", {1, 1, kTinySenseVoiceV}, index)
        .constant("scale", {1}, {32768.0f})
        .constant("hundred", {1}, {100.0f})
        .constant("zeros", {2}, {0.0f, 0.0f})
        .constantInt64("s", {1}, {0})
        .constantInt64("e", {1}, {1})
        .constantInt64("ax", {1}, {2})
        .constantInt64("queryShape", {3}, {1, 4, 1})
        .node("Slice", {"speech", "s", "e", "ax"}, {"first"})
        .node("Div", {"first", "scale"}, {"heardIds"})
        .node("Cast", {"language"}, {"lf"}, {{"to", std::int64_t{1}}})
        .node("Cast", {"textnorm"}, {"tf"}, {{"to", std::int64_t{1}}})
        .node("Add", {"lf", "hundred"}, {"l100"})
        .node("Add", {"tf", "hundred"}, {"t100"})
        .node("Concat", {"l100", "t100", "zeros"}, {"q"}, {{"axis", std::int64_t{0}}})
        .node("Reshape", {"q", "queryShape"}, {"query"});
    // A frame within "speech_lengths" says its id; beyond it, and everywhere when the frames that
    // hold a value other than 0 are not "speech_lengths" many, the padding id.
    LayerWriter w(b, 2);
    const std::string length = w.op("Cast", {"speech_lengths"}, {{"to", castFloat}});
    const std::string frames = w.op("Cast", {w.op("Gather", {w.op("Shape", {"speech"}), w.ints({1})})}, {{"to", castFloat}});
    const std::string t = w.op("Range", {w.scalar(0.0f), w.reshape(frames, {}), w.scalar(1.0f)});
    const std::string within = w.reshape(w.op("Less", {t, length}), {1, -1, 1});
    const std::string heard = w.op("Cast", {w.op("Greater", {w.op("ReduceMax", {w.op("Abs", {"speech"})}, {{"axes", std::vector<std::int64_t>{2}}}), w.scalar(0.0f)})},
                                   {{"to", castFloat}});
    const std::string right = w.op("Equal", {w.op("ReduceSum", {heard}), length});
    const std::string ids = w.op("Where", {w.op("And", {within, right}), "heardIds", w.scalar(kPaddingId)});
    b.node("Concat", {"query", ids}, {"all"}, {{"axis", std::int64_t{1}}})
        .node("Sub", {"index", "all"}, {"d"})
        .node("Mul", {"d", "d"}, {"sq"})
        .node("Neg", {"sq"}, {"raw"});
    if (halfLogits) b.node("Cast", {"raw"}, {"ctc_logits"}, {{"to", std::int64_t{10}}});
    else b.node("Identity", {"raw"}, {"ctc_logits"});
    b.output("ctc_logits", halfLogits ? TensorType::float16 : TensorType::float32, {1, -1, kTinySenseVoiceV});
    return b;
}

std::string encoderName(const std::string& precision) {
    if (precision == "int8") return "SenseVoiceSmall_int8";
    if (precision == "fp32") return "SenseVoiceSmall_fp32";
    return "SenseVoiceSmall";
}

std::string vocabularyJson() {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, piece] : tinySenseVoiceVocabulary()) j[std::to_string(id)] = piece;
    return j.dump();
}

}  // namespace

std::map<std::int64_t, std::string> tinySenseVoiceVocabulary() {
    std::map<std::int64_t, std::string> v{
        {5, "\u2581he"}, {6, "llo"}, {7, "<|HAPPY|>"}, {8, "\u2581world"}, {9, "<|a|b|>"}, {10, "\n"}, {11, "\u2581<pad>"}};
    for (int n = 0; n < 28; ++n) v[100 + n] = "[" + std::to_string(n) + "]";
    return v;
}

void writeTinySenseVoiceModelSet(const fs::path& folder, const std::string& precision, bool halfLogits) {
    preprocessor().saveModelFolder(folder / "SenseVoicePreprocessor.mlmodelc");
    writeFile(folder / "SenseVoicePreprocessor.mlmodelc" / "coremldata.bin", "core");
    encoder(halfLogits).saveModelFolder(folder / (encoderName(precision) + ".mlmodelc"));
    writeFile(folder / (encoderName(precision) + ".mlmodelc") / "coremldata.bin", "core");
    writeFile(folder / "vocab.json", vocabularyJson());
}

void publishTinySenseVoiceModelSet(FakeHub& hub, const std::string& precision) {
    const std::string repo = "Brenvale/sensevoice-small-coreml";
    hub.addFile(repo, "SenseVoicePreprocessor.mlmodelc/model.onnx", preprocessor().bytes());
    hub.addFile(repo, "SenseVoicePreprocessor.mlmodelc/coremldata.bin", "core");
    hub.addFile(repo, encoderName(precision) + ".mlmodelc/model.onnx", encoder(false).bytes());
    hub.addFile(repo, encoderName(precision) + ".mlmodelc/coremldata.bin", "core");
    hub.addFile(repo, "vocab.json", vocabularyJson());
}

std::vector<float> framesOfIds(const std::vector<int>& ids) {
    std::vector<float> audio(ids.size() * 160, 0.0f);
    for (std::size_t t = 0; t < ids.size(); ++t) audio[t * 160] = static_cast<float>(ids[t]);
    return audio;
}

}  // namespace ostrel::testing
