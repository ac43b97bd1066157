#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/ml/testing/OnnxLayers.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::LayerWriter;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

constexpr std::int64_t castFloat = 1, castHalf = 10, castInt32 = 6;
const std::vector<std::string> pieces{"<unk>", "\u2581", "a", "d", "g", "i", "r", "t", "\u2581d", "at", "\u2581data", "\u2581grid"};

void writeMel(const fs::path& folder, const TinyCtcOptions& o) {
    const std::int64_t S = 240000 / o.frames;
    OnnxModelBuilder b;
    b.input("audio", o.audioHalf ? TensorType::float16 : TensorType::float32,
            o.audioTwoDims ? std::vector<std::int64_t>{1, 240000} : std::vector<std::int64_t>{240000});
    b.input("audio_length", TensorType::int32, {1});
    b.constantInt64("rowShape", {2}, {1, 240000})
        .constantInt64("s0", {1}, {0})
        .constantInt64("sEnd", {1}, {o.frames * S})
        .constantInt64("sV", {1}, {o.V()})
        .constantInt64("ax1", {1}, {1})
        .constantInt64("ax2", {1}, {2})
        .constantInt64("frameShape", {3}, {1, o.frames, S});
    b.node("Reshape", {"audio", "rowShape"}, {"row"});
    b.node("Cast", {"row"}, {"rowF"}, {{"to", castFloat}});
    b.node("Slice", {"rowF", "s0", "sEnd", "ax1"}, {"used"});
    b.node("Reshape", {"used", "frameShape"}, {"framed"});
    b.node("Slice", {"framed", "s0", "sV", "ax2"}, {"perFrame"});
    const std::string name = o.melFeaturesOutput ? "melspectrogram_features" : "features";
    if (o.melFourDims) {
        b.constantInt64("ax3", {1}, {3});
        b.node("Transpose", {"perFrame"}, {"features3"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}});
        b.node("Unsqueeze", {"features3", "ax3"}, {name});
        b.output(name, TensorType::float32, {1, o.V(), o.frames, 1});
    } else {
        b.node("Transpose", {"perFrame"}, {name}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}});
        b.output(name, TensorType::float32, {1, o.V(), o.frames});
    }
    if (o.melLengthOutput) {
        // One frame per started S samples of the real audio, as the encoder's frame rate gives it.
        LayerWriter w(b, 1);
        const std::string samples = w.op("Cast", {"audio_length"}, {{"to", castFloat}});
        std::string frames = w.op("Ceil", {w.op("Div", {samples, w.scalar(static_cast<float>(S))})});
        if (o.melFourDims) frames = w.op("Sub", {frames, w.scalar(1.0f)});
        b.node("Cast", {frames}, {"mel_length"}, {{"to", castInt32}});
        b.output("mel_length", TensorType::int32, {1});
    }
    b.saveModelFolder(folder);
    writeFile(folder / "coremldata.bin", "tiny");
}

// The encoder hears the features scaled by "input_1". Frames that carry audio are those with a
// feature other than 0; when the audio carries any and "mel_length" counts otherwise, every frame
// says "<unk>" (the model was told another length than it heard).
std::string heardFeatures(OnnxModelBuilder& b, const TinyCtcOptions& o, const std::string& features) {
    LayerWriter w(b, 2);
    const std::string flag = w.reshape(w.op("Cast", {"input_1"}, {{"to", castFloat}}), {1});
    const std::string scaled = w.mul(features, flag);
    if (!o.melLengthOutput) return scaled;
    const std::string loud = w.op("ReduceMax", {w.op("Abs", {features})}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{0}}});
    const std::string heard = w.op("ReduceSum", {w.op("Cast", {w.op("Greater", {loud, w.scalar(0.0f)})}, {{"to", castFloat}}), w.ints({1})},
                                   {{"keepdims", std::int64_t{0}}});
    const std::string told = w.op("Cast", {"mel_length"}, {{"to", castFloat}});
    const std::string wrong = w.op("And", {w.op("Greater", {heard, w.scalar(0.0f)}), w.op("Not", {w.op("Equal", {heard, told})})});
    std::vector<float> unk(static_cast<std::size_t>(o.V()), -10.0f);
    unk[0] = 0.0f;
    return w.op("Where", {wrong, w.floats({1, o.V(), 1}, unk), scaled});
}

void writeEncoder(const fs::path& folder, const TinyCtcOptions& o) {
    OnnxModelBuilder b;
    b.input("melspectrogram_features", TensorType::float32,
            o.melFourDims ? std::vector<std::int64_t>{1, o.V(), o.frames, 1} : std::vector<std::int64_t>{1, o.V(), o.frames});
    b.input("mel_length", TensorType::int32, {1});
    b.input("input_1", TensorType::float16, {1, 1, 1, 1});
    b.constantInt64("ax2", {1}, {2}).constantInt64("flat", {2}, {1, -1}).constantInt64("s0", {1}, {0})
        .constantInt64("s2", {1}, {2}).constantInt64("ax1", {1}, {1});
    std::string features = "melspectrogram_features";
    if (o.melFourDims) {
        b.constantInt64("ax3", {1}, {3});
        b.node("Squeeze", {features, "ax3"}, {"features3"});
        features = "features3";
    }
    const TensorType type = o.headHalf ? TensorType::float16 : TensorType::float32;
    const std::string raw = o.headHalf ? "head32" : o.headName;
    const std::string heard = heardFeatures(b, o, features);
    if (o.rankTwoHead) {
        b.node("Reshape", {heard, "flat"}, {"flatFeatures"});
        b.node("Slice", {"flatFeatures", "s0", "s2", "ax1"}, {raw});
    } else if (o.layout == CtcHeadLayout::timeMajor) {
        const std::string all = o.noFrames ? "allFrames" : raw;
        b.node("Transpose", {heard}, {all}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}});
        if (o.noFrames) b.node("Slice", {all, "s0", "s0", "ax1"}, {raw});
    } else {
        b.node("Unsqueeze", {heard, "ax2"}, {raw});
    }
    if (o.headHalf) b.node("Cast", {raw}, {o.headName}, {{"to", castHalf}});
    if (o.rankTwoHead) b.output(o.headName, type, {1, 2});
    else if (o.layout == CtcHeadLayout::timeMajor) b.output(o.headName, type, {1, o.noFrames ? 0 : o.frames, o.V()});
    else b.output(o.headName, type, {1, o.V(), 1, o.frames});
    b.saveModelFolder(folder);
    writeFile(folder / "coremldata.bin", "tiny");
}

}  // namespace

std::string tinyCtcVocabJson() {
    nlohmann::json j = nlohmann::json::object();
    for (std::size_t id = 0; id < pieces.size(); ++id) j[std::to_string(id)] = pieces[id];
    return j.dump();
}

std::string tinyCtcTokenizerJson() {
    nlohmann::json vocab = nlohmann::json::object();
    for (std::size_t id = 0; id < pieces.size(); ++id) vocab[pieces[id]] = id;
    const nlohmann::json merges = {"\u2581 d", "a t", "\u2581d at", "\u2581dat a", "\u2581 g", "r i",
                                   "\u2581g ri", "\u2581gri d", "no-space", "x ", "x y", "y z"};
    return nlohmann::json{{"version", "1.0"},
                          {"normalizer", nullptr},
                          {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", merges}}}}
        .dump();
}

void writeTinyCtcModelSet(const fs::path& folder, const TinyCtcOptions& options) {
    writeMel(folder / "MelSpectrogram.mlmodelc", options);
    writeEncoder(folder / "AudioEncoder.mlmodelc", options);
    if (options.pieces.empty()) {
        writeFile(folder / "vocab.json", tinyCtcVocabJson());
        writeFile(folder / "tokenizer.json", tinyCtcTokenizerJson());
        return;
    }
    nlohmann::json ids = nlohmann::json::object(), vocab = nlohmann::json::object();
    for (std::size_t id = 0; id < options.pieces.size(); ++id) {
        ids[std::to_string(id)] = options.pieces[id];
        vocab[options.pieces[id]] = id;
    }
    writeFile(folder / "vocab.json", ids.dump());
    writeFile(folder / "tokenizer.json",
              nlohmann::json{{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}}.dump());
}

std::vector<std::string> letterPieces() {
    std::vector<std::string> p{"<unk>", "\u2581"};
    for (char c = 'a'; c <= 'z'; ++c) p.emplace_back(1, c);
    return p;
}

std::vector<int> spelt(const std::string& text) {
    std::vector<int> ids;
    bool wordStart = true;
    for (const char c : text) {
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        if (wordStart) ids.push_back(1);
        wordStart = false;
        const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        ids.push_back(lower >= 'a' && lower <= 'z' ? 2 + (lower - 'a') : 0);
    }
    return ids;
}

std::vector<float> plantedAudio(const std::vector<PlantedToken>& tokens, std::size_t samples, int frames, int V,
                                float low) {
    std::vector<float> audio(samples, 0.0f);
    const std::size_t S = 240000 / static_cast<std::size_t>(frames);
    const std::size_t frameCount = (samples + S - 1) / S;
    auto row = [&](std::size_t frame, int high) {
        for (int v = 0; v < V; ++v) {
            const std::size_t at = frame * S + static_cast<std::size_t>(v);
            if (at < samples) audio[at] = v == high ? 0.0f : low;
        }
    };
    for (std::size_t f = 0; f < frameCount; ++f) row(f, V - 1);
    for (const auto& p : tokens) row(static_cast<std::size_t>(p.frame), p.token);
    return audio;
}

std::vector<std::vector<float>> plantedLogProbs(const std::vector<PlantedToken>& tokens, int frameCount) {
    const float high = plantedScore();
    const float low = high - 10.0f;
    std::vector<std::vector<float>> m(static_cast<std::size_t>(frameCount), std::vector<float>(kTinyCtcV, low));
    for (auto& r : m) r[kTinyCtcBlank] = high;
    for (const auto& p : tokens) {
        auto& r = m[static_cast<std::size_t>(p.frame)];
        std::fill(r.begin(), r.end(), low);
        r[static_cast<std::size_t>(p.token)] = high;
    }
    return m;
}

float plantedScore() { return -std::log1p(12.0f * std::exp(-10.0f)); }

}  // namespace ostrel::testing
