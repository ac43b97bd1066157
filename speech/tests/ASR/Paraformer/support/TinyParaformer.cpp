#include "ASR/Paraformer/support/TinyParaformer.hpp"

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

constexpr std::int64_t castFloat = 1, castInt64 = 7;
constexpr float kPaddingWeight = 0.7f;  // the weight the encoder gives frames beyond "speech_lengths"

OnnxModelBuilder preprocessor() {
    OnnxModelBuilder b;
    b.input("waveform", TensorType::float32, {1, -1})
        .constantInt64("shape", {3}, {1, -1, 960})
        .constantInt64("s", {1}, {0})
        .constantInt64("e", {1}, {559})
        .constantInt64("ax", {1}, {2})
        .node("Reshape", {"waveform", "shape"}, {"frames"})
        .node("Slice", {"frames", "s", "e", "ax"}, {"samples"});
    // Value 559 of every frame is 1, as a real front end leaves no frame of audio all zeros.
    LayerWriter w(b, 1);
    const std::string ones = w.add(w.mul(w.slice("samples", 2, 0, 1), w.scalar(0.0f)), w.scalar(1.0f));
    b.node("Concat", {"samples", ones}, {"features"}, {{"axis", std::int64_t{2}}})
        .output("features", TensorType::float32, {1, -1, 560});
    return b;
}

// "enc_out" [1, B, 512]: value 0 of frame t is value 0 of its features within "speech_lengths" and
// 0.7 x 32768 beyond (a weight of 0.7); value 1 is "speech_lengths"; value 2 marks the frames
// within it; value 3 is 1 when the frames holding a value other than 0 are not "speech_lengths"
// many; value 4 is t; values 5 to 510 are the features'; value 511 is value 0 again.
OnnxModelBuilder encoder() {
    OnnxModelBuilder b;
    b.input("speech", TensorType::float32, {1, -1, 560}).input("speech_lengths", TensorType::int32, {1});
    LayerWriter w(b, 2);
    const std::string length = w.op("Cast", {"speech_lengths"}, {{"to", castFloat}});
    const std::string frames = w.op("Cast", {w.op("Gather", {w.op("Shape", {"speech"}), w.ints({1})})}, {{"to", castFloat}});
    const std::string t = w.op("Range", {w.scalar(0.0f), w.reshape(frames, {}), w.scalar(1.0f)});
    const std::string within = w.reshape(w.op("Less", {t, length}), {1, -1, 1});
    const std::string withinF = w.op("Cast", {within}, {{"to", castFloat}});
    const std::string heard = w.op("Cast", {w.op("Greater", {w.op("ReduceMax", {w.op("Abs", {"speech"})}, {{"axes", std::vector<std::int64_t>{2}}}), w.scalar(0.0f)})},
                                   {{"to", castFloat}});
    const std::string wrong = w.op("Cast", {w.op("Not", {w.op("Equal", {w.op("ReduceSum", {heard}), length})})}, {{"to", castFloat}});
    const std::string weight = w.op("Where", {within, w.slice("speech", 2, 0, 1), w.scalar(kPaddingWeight * 32768.0f)});
    const std::string column = w.mul(withinF, w.scalar(0.0f));  // [1, B, 1] of zeros
    const std::string lengthColumn = w.add(column, length);
    const std::string wrongColumn = w.add(column, wrong);
    const std::string frameColumn = w.reshape(t, {1, -1, 1});
    b.node("Concat", {weight, lengthColumn, withinF, wrongColumn, frameColumn, w.slice("speech", 2, 5, 511), weight}, {"enc_out"},
           {{"axis", std::int64_t{2}}})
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

// Position k scores (script[k], or with `centres` the weighted frame of embedding k, + 7 x [embedding k is not where "tn" says] + 5 x [the encoder rows
// are not the "elen" frames the encoder gave]) mod V best.
OnnxModelBuilder decoder(const TinyParaformerOptions& o) {
    std::vector<float> script(128, 0.0f), index(static_cast<std::size_t>(o.vocabularySize));
    for (std::size_t k = 0; k < o.script.size() && k < 128; ++k) script[k] = static_cast<float>(o.script[k]);
    for (std::size_t v = 0; v < index.size(); ++v) index[v] = static_cast<float>(v);
    OnnxModelBuilder b;
    b.input("enc", TensorType::float32, {1, 512, 512})
        .input("elen", TensorType::int32, {1})
        .input("ac", TensorType::float32, {1, 128, 512})
        .input("tn", TensorType::int32, {1})
        .constant("index", {1, 1, o.vocabularySize}, index);
    LayerWriter w(b, 3);
    auto within = [&](const std::string& count, float n) {
        const std::string at = w.op("Range", {w.scalar(0.0f), w.scalar(n), w.scalar(1.0f)});
        return w.op("Cast", {w.op("Less", {at, w.op("Cast", {count}, {{"to", castFloat}})})}, {{"to", castFloat}});
    };
    // The rows: the frames marked within the encoder's length are exactly the first "elen", its
    // length is "elen", and it heard as many frames as it was told.
    const std::string marks = w.reshape(w.slice("enc", 2, 2, 3), {512});
    const std::string rowsOff = w.op("ReduceSum", {w.op("Abs", {w.op("Sub", {marks, within("elen", 512.0f)})})});
    const std::string told = w.reshape(w.slice(w.slice("enc", 1, 0, 1), 2, 1, 2), {1});
    const std::string lengthOff = w.op("Abs", {w.op("Sub", {told, w.op("Cast", {"elen"}, {{"to", castFloat}})})});
    const std::string heardOff = w.reshape(w.slice(w.slice("enc", 1, 0, 1), 2, 3, 4), {1});
    // Every row whole: its first and last values are the encoder's two copies of the weight.
    const std::string rowEndsOff = w.reshape(
        w.op("ReduceSum", {w.op("Abs", {w.op("Sub", {w.slice("enc", 2, 0, 1), w.slice("enc", 2, 511, 512)})})}), {1});
    const std::string framesWrong = w.op(
        "Cast", {w.op("Greater", {w.add(w.add(w.add(rowsOff, lengthOff), heardOff), rowEndsOff), w.scalar(0.5f)})},
        {{"to", castFloat}});
    // An embedding sums weights of about 1 (0.55 or more for the last) over frames marked within.
    const std::string present =
        w.op("Cast", {w.op("Greater", {w.reshape(w.slice("ac", 2, 2, 3), {128}), w.scalar(0.25f)})}, {{"to", castFloat}});
    const std::string embeddingWrong = w.op("Abs", {w.op("Sub", {present, within("tn", 128.0f)})});
    // With `centres`, position k says the frame its embedding gathered from, weighted (rounded down).
    const std::string base = o.centres ? w.op("Floor", {w.reshape(w.slice("ac", 2, 4, 5), {128})}) : w.floats({128}, script);
    std::string sum = w.add(base, w.mul(embeddingWrong, w.scalar(7.0f)));
    sum = w.add(sum, w.mul(framesWrong, w.scalar(5.0f)));
    const std::string target = w.op("Cast", {w.op("Mod", {w.op("Cast", {sum}, {{"to", castInt64}}), w.ints({o.vocabularySize})})},
                                    {{"to", castFloat}});
    b.node("Sub", {"index", w.reshape(target, {1, 128, 1})}, {"d"})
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
    return {{0, "<blank>"}, {1, "<s>"}, {2, "</s>"}, {3, "\u2581\u4F60"}, {4, "\u597D"}, {5, "\u4E16"}, {6, "\u754C"},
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
