#include "ASR/Parakeet/support/TinyParakeet.hpp"

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t castFloat = 1, castInt32 = 6, castInt64 = 7;

// audio [1, N] -> frames [1, ceil(N / 1280), H] (or transposed), lengths rounded up to frames.
// With `window` the audio is declared at the full 240,000 samples, as fixed-shape models are.
void addEncoderNodes(OnnxModelBuilder& b, const std::string& audio, const std::string& length, int hidden,
                     EncoderLayout layout, bool window) {
    b.constantInt64("leadingPads", {3}, {0, 0, 0})
        .constantInt64("frameShape", {3}, {1, -1, 1280})
        .constantInt64("sliceStart", {1}, {0})
        .constantInt64("sliceEnd", {1}, {hidden})
        .constantInt64("sliceAxis", {1}, {2})
        .constantInt64("timeStart", {1}, {1})
        .constantInt64("timeEnd", {1}, {2})
        .constantInt64("roundUp", {1}, {1279})
        .constantInt64("frameSamples", {1}, {1280})
        // The zeros that fill the last frame: ceil(N / 1280) * 1280 - N.
        .node("Shape", {audio}, {"audioShape"})
        .node("Slice", {"audioShape", "timeStart", "timeEnd"}, {"sampleCount"})
        .node("Add", {"sampleCount", "roundUp"}, {"samplesUp"})
        .node("Div", {"samplesUp", "frameSamples"}, {"frameCount"})
        .node("Mul", {"frameCount", "frameSamples"}, {"framedSamples"})
        .node("Sub", {"framedSamples", "sampleCount"}, {"tailPad"})
        .node("Concat", {"leadingPads", "tailPad"}, {"pads"}, {{"axis", std::int64_t{0}}})
        .node("Pad", {audio, "pads"}, {"padded"})
        .node("Reshape", {"padded", "frameShape"}, {"framed"})
        .node("Slice", {"framed", "sliceStart", "sliceEnd", "sliceAxis"},
              {layout == EncoderLayout::timeThenHidden ? "encoder" : "encoderTH"});
    if (layout == EncoderLayout::hiddenThenTime)
        b.node("Transpose", {"encoderTH"}, {"encoder"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}});
    b.node("Cast", {length}, {"len64"}, {{"to", castInt64}})
        .node("Add", {"len64", "roundUp"}, {"lenUp"})
        .node("Div", {"lenUp", "frameSamples"}, {"frames64"})
        .node("Cast", {"frames64"}, {"encoder_length"}, {{"to", castInt32}});
    const std::int64_t frames = window ? 188 : -1;
    if (layout == EncoderLayout::timeThenHidden) b.output("encoder", TensorType::float32, {1, frames, hidden});
    else b.output("encoder", TensorType::float32, {1, hidden, frames});
    b.output("encoder_length", TensorType::int32, {1});
}

void writeVocabularyFile(const fs::path& file, const std::map<int, std::string>& vocabulary) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, piece] : vocabulary) j[std::to_string(id)] = piece;
    std::ofstream(file) << j.dump();
}

}  // namespace

std::map<int, std::string> sampleVocabulary() {
    return {{5, "\u2581he"}, {6, "llo"}, {7, "\u2581world"}, {8, "\u2581again"}, {9, "."}, {10, "\u2581ok"}};
}

namespace {

// The 640 x 640 matrix that moves element k+1 of a row to k (and element 0 to 639).
std::vector<float> rotation() {
    std::vector<float> m(640 * 640, 0.0f);
    for (int k = 0; k < 640; ++k) m[static_cast<std::size_t>(((k + 1) % 640) * 640 + k)] = 1.0f;
    return m;
}

}  // namespace

void writeTinyDecoder(const fs::path& folder, int layers) {
    // The states go through a matrix product, so every element of h_out and c_out is made
    // from another element of h_in and c_in, as in a real recurrent network.
    OnnxModelBuilder()
        .input("targets", TensorType::int32, {1, 1})
        .input("target_length", TensorType::int32, {1})
        .input("h_in", TensorType::float32, {layers, 1, 640})
        .input("c_in", TensorType::float32, {layers, 1, 640})
        .constant("one", {1}, {1.0f})
        .constant("rotate", {640, 640}, rotation())
        .constantInt64("projectionShape", {3}, {1, 640, 1})
        .node("Cast", {"targets"}, {"targetFloat"}, {{"to", castFloat}})
        .node("Cast", {"target_length"}, {"lengthFloat"}, {{"to", castFloat}})
        .node("MatMul", {"h_in", "rotate"}, {"hRotated"})
        .node("Add", {"hRotated", "one"}, {"h_out"})
        .node("MatMul", {"c_in", "rotate"}, {"cRotated"})
        .node("Add", {"cRotated", "targetFloat"}, {"c_out"})
        .node("Mul", {"targetFloat", "lengthFloat"}, {"fedToken"})
        .node("Expand", {"fedToken", "projectionShape"}, {"decoder"})
        .output("decoder", TensorType::float32, {1, 640, 1})
        .output("h_out", TensorType::float32, {layers, 1, 640})
        .output("c_out", TensorType::float32, {layers, 1, 640})
        .saveModelFolder(folder);
}

void writeTinyJoint(const fs::path& folder, int hiddenSize, int topK) {
    // token_id = frame[0] + (frame[3] == 2) * decoder_step[0]: an echo frame hands back the
    // token the projection was made from, and every other frame still reads the projection.
    OnnxModelBuilder b;
    b.input("encoder_step", TensorType::float32, {1, hiddenSize, 1})
        .input("decoder_step", TensorType::float32, {1, 640, 1})
        .constantInt64("s0", {1}, {0})
        .constantInt64("s1", {1}, {1})
        .constantInt64("s2", {1}, {2})
        .constantInt64("s3", {1}, {3})
        .constantInt64("s4", {1}, {4})
        .constantInt64("axis", {1}, {1})
        .constant("echoMark", {1}, {static_cast<float>(echoMark)})
        .node("Slice", {"encoder_step", "s0", "s1", "axis"}, {"scriptedToken"})
        .node("Slice", {"encoder_step", "s1", "s2", "axis"}, {"durationF"})
        .node("Slice", {"encoder_step", "s2", "s3", "axis"}, {"token_prob"})
        .node("Slice", {"encoder_step", "s3", "s4", "axis"}, {"mark"})
        .node("Slice", {"decoder_step", "s0", "s1", "axis"}, {"projected"})
        .node("Equal", {"mark", "echoMark"}, {"isEcho"})
        .node("Cast", {"isEcho"}, {"echoGate"}, {{"to", castFloat}})
        .node("Mul", {"echoGate", "projected"}, {"echoed"})
        .node("Add", {"scriptedToken", "echoed"}, {"tokenF"})
        .node("Cast", {"tokenF"}, {"token_id"}, {{"to", castInt32}})
        .node("Cast", {"durationF"}, {"duration"}, {{"to", castInt32}})
        .output("token_id", TensorType::int32, {1, 1, 1})
        .output("token_prob", TensorType::float32, {1, 1, 1})
        .output("duration", TensorType::int32, {1, 1, 1});
    if (topK > 0) {
        b.constantInt64("idsFrom", {1}, {4})
            .constantInt64("idsTo", {1}, {4 + topK})
            .constantInt64("logitsTo", {1}, {4 + 2 * topK})
            .node("Slice", {"encoder_step", "idsFrom", "idsTo", "axis"}, {"idsF"})
            .node("Cast", {"idsF"}, {"top_k_ids"}, {{"to", castInt32}})
            .node("Slice", {"encoder_step", "idsTo", "logitsTo", "axis"}, {"top_k_logits"})
            .output("top_k_ids", TensorType::int32, {1, topK, 1})
            .output("top_k_logits", TensorType::float32, {1, topK, 1});
    }
    b.saveModelFolder(folder);
}

void writeTinyModelSet(const fs::path& folder, const TinySetOptions& options) {
    fs::create_directories(folder);
    const AsrModelVersion v = options.version;
    const int hidden = asrModelVersion::encoderHiddenSize(v);
    const std::int64_t samples = options.fixedWindow ? 240000 : -1;
    if (asrModelVersion::hasFusedEncoder(v)) {
        OnnxModelBuilder b;
        b.input("audio_signal", TensorType::float32, {1, samples}).input("audio_length", TensorType::int32, {1});
        addEncoderNodes(b, "audio_signal", "audio_length", hidden, options.layout, options.fixedWindow);
        b.saveModelFolder(folder / asrModelVersion::preprocessorFile(v));
    } else {
        OnnxModelBuilder()
            .input("audio_signal", TensorType::float32, {1, samples})
            .input("audio_length", TensorType::int32, {1})
            .node("Identity", {"audio_signal"}, {"mel"})
            .node("Identity", {"audio_length"}, {"mel_length"})
            .output("mel", TensorType::float32, {1, samples})
            .output("mel_length", TensorType::int32, {1})
            .saveModelFolder(folder / asrModelVersion::preprocessorFile(v));
        OnnxModelBuilder b;
        b.input("mel", TensorType::float32, {1, samples}).input("mel_length", TensorType::int32, {1});
        addEncoderNodes(b, "mel", "mel_length", hidden, options.layout, options.fixedWindow);
        b.saveModelFolder(folder / *asrModelVersion::encoderFile(v, ParakeetEncoderPrecision::int8));
    }
    writeTinyDecoder(folder / asrModelVersion::decoderFile(v), asrModelVersion::decoderLayers(v));
    writeTinyJoint(folder / asrModelVersion::jointFile(v), hidden, options.topK);
    if (options.writeVocabulary)
        writeVocabularyFile(folder / asrModelVersion::vocabularyFile(v),
                            options.vocabulary.empty() ? sampleVocabulary() : options.vocabulary);
}

std::vector<float> scriptedAudio(const std::vector<ScriptedStep>& steps, int blank, std::size_t samples) {
    std::vector<float> audio(samples, 0.0f);
    for (std::size_t f = 0; f * 1280 + 2 < samples; ++f) {
        audio[f * 1280] = static_cast<float>(blank);
        audio[f * 1280 + 1] = 1;
        audio[f * 1280 + 2] = 1;
    }
    for (const auto& s : steps) {
        const auto base = static_cast<std::size_t>(s.frame) * 1280;
        if (s.frame < 0 || base + 3 >= samples) continue;  // a step past the take's end is not in it
        audio[base] = s.token == echoLastToken ? 0.0f : static_cast<float>(s.token);
        audio[base + 1] = static_cast<float>(s.durationBin);
        audio[base + 2] = s.probability;
        audio[base + 3] = s.token == echoLastToken ? static_cast<float>(echoMark) : 0.0f;
    }
    return audio;
}

std::shared_ptr<platform::ml::MultiArray> scriptedEncoderOutput(const std::vector<ScriptedStep>& steps, int frames,
                                                                int hidden, EncoderLayout layout, int blank) {
    // Pad the inner axis by 3 elements and the middle axis by 2 rows.
    const bool ht = layout == EncoderLayout::hiddenThenTime;
    const std::int64_t d1 = ht ? hidden : frames, d2 = ht ? frames : hidden;
    const std::int64_t inner = d2 + 3, middle = (d1 + 2) * inner;
    auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(middle), std::nanf(""));
    auto array = std::make_shared<platform::ml::MultiArray>(storage->data(), std::vector<std::int64_t>{1, d1, d2},
                                                            platform::ml::MultiArrayDataType::float32,
                                                            std::vector<std::int64_t>{middle, inner, 1},
                                                            [storage](void*) mutable { storage.reset(); });
    auto set = [&](int t, int h, float v) { ht ? array->setValue({0, h, t}, v) : array->setValue({0, t, h}, v); };
    for (int t = 0; t < frames; ++t) {
        for (int h = 0; h < hidden; ++h) set(t, h, 0);
        set(t, 0, static_cast<float>(blank));
        set(t, 1, 1);
        set(t, 2, 1);
    }
    for (const auto& s : steps) {
        set(s.frame, 0, s.token == echoLastToken ? 0.0f : static_cast<float>(s.token));
        set(s.frame, 1, static_cast<float>(s.durationBin));
        set(s.frame, 2, s.probability);
        set(s.frame, 3, s.token == echoLastToken ? static_cast<float>(echoMark) : 0.0f);
    }
    return array;
}

}  // namespace ostrel::testing
