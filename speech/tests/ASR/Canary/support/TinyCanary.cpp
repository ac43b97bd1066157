#include "ASR/Canary/support/TinyCanary.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "platform/ml/testing/OnnxLayers.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Canary/CanaryConfig.hpp"
#include "support/FakeHub.hpp"
#include "support/TestEnvironment.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::LayerWriter;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

constexpr std::int64_t kWindow = 240000, kFrames = 188, kHidden = 1024;
// The English transcription prompt with punctuation, as the model set was trained on it: the
// scripts count on the recogniser feeding exactly these ids.
constexpr std::int64_t kEnglishPrompt[] = {16053, 7, 4, 16, 64, 64, 5, 9, 11, 13};
// Named for this file alone: in a batched build another fixture's kSamplesPerFrame is in reach.
constexpr std::int64_t kCanarySamplesPerFrame = 1280;
constexpr std::int64_t castFloat = 1, castInt32 = 6;

TensorType outType(const TinyCanaryOptions& o) { return o.halfOutputs ? TensorType::float16 : TensorType::float32; }

// `raw` as the model's output `name`, cast to float16 when the options ask for it.
void finish(OnnxModelBuilder& b, const std::string& raw, const std::string& name, const TinyCanaryOptions& o) {
    if (o.halfOutputs) b.node("Cast", {raw}, {name}, {{"to", std::int64_t{10}}});
    else b.node("Identity", {raw}, {name});
}

// `raw` cut (three dimensions) or reshaped (any other count) to `shape`; `raw` itself when empty.
std::string reshapedTinyCanaryOutput(OnnxModelBuilder& b, const std::string& raw, const std::vector<std::int64_t>& shape) {
    if (shape.empty()) return raw;
    const std::string out = raw + "Shaped";
    if (shape.size() == 3) {
        b.constantInt64(raw + "CutStart", {2}, {0, 0})
            .constantInt64(raw + "CutEnd", {2}, {shape[1], shape[2]})
            .constantInt64(raw + "CutAxes", {2}, {1, 2})
            .node("Slice", {raw, raw + "CutStart", raw + "CutEnd", raw + "CutAxes"}, {out});
    } else {
        b.constantInt64(raw + "Target", {static_cast<std::int64_t>(shape.size())}, shape)
            .node("Reshape", {raw, raw + "Target"}, {out});
    }
    return out;
}

OnnxModelBuilder preprocessor() {
    OnnxModelBuilder b;
    b.input("audio_signal", TensorType::float32, {1, kWindow})
        .input("audio_length", TensorType::int32, {1})
        .constantInt64("s", {1}, {0})
        .constantInt64("e", {1}, {kFrames})
        .constantInt64("ax", {1}, {1})
        .node("Slice", {"audio_signal", "s", "e", "ax"}, {"processed"})
        .output("processed", TensorType::float32, {1, kFrames})
        .output("processed_length", TensorType::int32, {1});
    // One encoder frame per started 1,280 samples of the real audio.
    LayerWriter w(b, 1);
    const std::string samples = w.op("Cast", {"audio_length"}, {{"to", castFloat}});
    const std::string frames = w.op("Ceil", {w.op("Div", {samples, w.scalar(static_cast<float>(kCanarySamplesPerFrame))})});
    b.node("Cast", {frames}, {"processed_length"}, {{"to", castInt32}});
    return b;
}

OnnxModelBuilder encoder(const TinyCanaryOptions& o) {
    OnnxModelBuilder b;
    b.input("features", TensorType::float32, {1, kFrames})
        .input("features_length", TensorType::int32, {1})
        .constantInt64("ax", {1}, {1})
        .constantInt64("shape", {3}, {1, kHidden, kFrames})
        .node("Unsqueeze", {"features", "ax"}, {"u"})
        .node("Expand", {"u", "shape"}, {"raw"});
    finish(b, reshapedTinyCanaryOutput(b, "raw", o.encoderShape), "encoder", o);
    b.output("encoder", outType(o), o.encoderShape.empty() ? std::vector<std::int64_t>{1, kHidden, kFrames} : o.encoderShape);
    if (o.encoderLengthValue) {
        b.constant("lengthF", {1}, {static_cast<float>(*o.encoderLengthValue)})
            .node("Cast", {"lengthF"}, {"encoder_length"}, {{"to", std::int64_t{6}}})
            .output("encoder_length", TensorType::int32, {1});
    } else if (o.encoderLength) {
        b.node("Identity", {"features_length"}, {"encoder_length"}).output("encoder_length", TensorType::int32, {1});
    }
    return b;
}

// The state at position p peaks at (value of frame p, the mean of its hidden values, + the ids
// of positions 0 to p under the decoder mask + 7 x (filled positions - p - 1) + valid encoder frames) mod 1024: the token
// after the last filled position comes from its frame, every id fed so far, the mask over the
// sequence and the mask over the frames.
OnnxModelBuilder decoder(const TinyCanaryOptions& o) {
    const std::int64_t L = o.zeroLengthTokenAxis ? 0 : o.sequenceLength > 0 ? o.sequenceLength : -1;
    std::vector<float> index(kHidden);
    for (std::int64_t c = 0; c < kHidden; ++c) index[static_cast<std::size_t>(c)] = static_cast<float>(c);
    OnnxModelBuilder b;
    b.input("input_ids", TensorType::int32, {1, L})
        .input("decoder_mask", TensorType::float32, {1, L})
        .input("encoder_embeddings", TensorType::float32, {1, kFrames, kHidden})
        .input("encoder_mask", TensorType::float32, {1, kFrames})
        .constant("index", {1, 1, kHidden}, index)
        .constantInt64("s", {1}, {0})
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .node("Shape", {"input_ids"}, {"idShape"})
        .node("Slice", {"idShape", "one", "two"}, {"len"})
        .node("Slice", {"encoder_embeddings", "s", "len", "one"}, {"heard3"});
    LayerWriter w(b, 3);
    // The mean over every hidden value of the frame (all alike as the encoder writes them).
    const std::string heard =
        w.mul(w.op("ReduceSum", {"heard3", "two"}, {{"keepdims", std::int64_t{0}}}), w.scalar(1.0f / 1024.0f));
    const std::string ids = w.mul(w.op("Cast", {"input_ids"}, {{"to", castFloat}}), "decoder_mask");
    b.constantInt64("sequenceAxis", {}, {1});
    const std::string fed = w.op("CumSum", {ids, "sequenceAxis"});
    const std::string filled = w.op("ReduceSum", {"decoder_mask", w.ints({1})});
    const std::string lengthScalar = w.reshape("len", {});
    const std::string positions = w.op(
        "Range", {w.scalar(1.0f), w.add(w.op("Cast", {lengthScalar}, {{"to", castFloat}}), w.scalar(1.0f)), w.scalar(1.0f)});
    const std::string maskShift = w.mul(w.op("Sub", {filled, positions}), w.scalar(7.0f));
    const std::string frames = w.op("ReduceSum", {"encoder_mask", w.ints({1})});
    std::string sum = w.add(w.add(w.add(heard, fed), maskShift), frames);
    sum = w.add(sum, w.scalar(1024.0f * 4096.0f));  // keeps it positive for the remainder
    const std::string target = w.op("Mod", {sum, w.scalar(1024.0f)}, {{"fmod", std::int64_t{1}}});
    const std::string targetColumn = w.op("Unsqueeze", {target, "two"});
    b.node("Sub", {"index", targetColumn}, {"d"})
        .node("Mul", {"d", "d"}, {"q"})
        .node("Neg", {"q"}, {"raw"});
    finish(b, reshapedTinyCanaryOutput(b, "raw", o.decoderShape), "decoder", o);
    b.output("decoder", outType(o), o.decoderShape.empty() ? std::vector<std::int64_t>{1, L, kHidden} : o.decoderShape);
    return b;
}

OnnxModelBuilder projection(const TinyCanaryOptions& o) {
    OnnxModelBuilder b;
    b.input("hidden", TensorType::float32, {1, kHidden});
    finish(b, "hidden", "logits", o);
    b.output("logits", outType(o), {1, kHidden});
    return b;
}

std::string encoderName(const std::string& precision) {
    if (precision == "fp16") return "Encoder";
    if (precision == "int8") return "EncoderInt8";
    return "EncoderInt4";
}
std::string decoderName(const std::string& precision) {
    if (precision == "fp16") return "Decoder";
    if (precision == "int8") return "DecoderInt8";
    return "DecoderInt4";
}

std::vector<std::pair<std::string, OnnxModelBuilder>> models(const std::string& precision, const TinyCanaryOptions& o) {
    std::vector<std::pair<std::string, OnnxModelBuilder>> out;
    out.emplace_back("Preprocessor", preprocessor());
    out.emplace_back(encoderName(precision), encoder(o));
    out.emplace_back(decoderName(precision), decoder(o));
    if (o.projection) out.emplace_back("Projection", projection(o));
    return out;
}

std::string vocabularyJson(const TinyCanaryOptions& o) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, piece] : o.vocabulary.empty() ? tinyCanaryVocabulary() : o.vocabulary) j[std::to_string(id)] = piece;
    return j.dump();
}

}  // namespace

std::map<std::int64_t, std::string> tinyCanaryVocabulary() {
    return {{5, "\u2581hello"}, {6, "\u2581world"}, {7, "<|en|>"}, {8, "<|pnc|>"},
            {9, "!"},           {10, "\u2581again"}, {11, "\u2581and"}};
}

void writeTinyCanaryModelSet(const fs::path& folder, const std::string& precision, const TinyCanaryOptions& options) {
    const std::string extension = options.packagesOnly ? ".mlpackage" : ".mlmodelc";
    for (auto& [name, model] : models(precision, options)) {
        model.saveModelFolder(folder / (name + extension));
        if (!options.packagesOnly) writeFile(folder / (name + extension) / "coremldata.bin", "core");
    }
    writeFile(folder / "vocab.json", vocabularyJson(options));
}

void publishTinyCanaryModelSet(FakeHub& hub, const std::string& precision, const TinyCanaryOptions& options) {
    const std::string repo = "Brenvale/canary-1b-v2-coreml";
    for (auto& [name, model] : models(precision, options)) {
        hub.addFile(repo, name + ".mlmodelc/model.onnx", model.bytes());
        hub.addFile(repo, name + ".mlmodelc/coremldata.bin", "core");
    }
    hub.addFile(repo, "vocab.json", vocabularyJson(options));
}

int maskedFramesOf(std::size_t samples) {
    const auto frames = static_cast<std::int64_t>((samples + kCanarySamplesPerFrame - 1) / kCanarySamplesPerFrame);
    return static_cast<int>(std::clamp<std::int64_t>(frames, 1, kFrames));
}

void writeScript(std::vector<float>& audio, std::size_t offset, const std::vector<int>& tokens, int promptLength,
                 bool end, std::optional<int> maskedFrames) {
    const std::size_t windowSamples = std::min<std::size_t>(audio.size() - offset, static_cast<std::size_t>(kWindow));
    const int frames = maskedFrames.value_or(maskedFramesOf(windowSamples));
    std::int64_t fed = 0;
    for (int i = 0; i < promptLength; ++i) fed += kEnglishPrompt[i];
    std::vector<int> wanted = tokens;
    if (end) wanted.push_back(3);
    else wanted.resize(static_cast<std::size_t>(kFrames - (promptLength - 1)), 0);
    std::size_t at = offset + static_cast<std::size_t>(promptLength - 1);
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        if (at >= audio.size() && k >= tokens.size() && !end) break;  // the filler stops with the audio
        const int token = wanted[k];
        const std::int64_t value = ((token - fed - frames) % kHidden + kHidden) % kHidden;
        audio.at(at++) = static_cast<float>(value);
        fed += token;
    }
}

std::vector<float> scriptedWindow(const std::vector<int>& tokens, std::size_t samples, int promptLength, bool end,
                                  std::optional<int> maskedFrames) {
    std::vector<float> audio(samples, 0.0f);
    writeScript(audio, 0, tokens, promptLength, end, maskedFrames);
    return audio;
}

}  // namespace ostrel::testing
