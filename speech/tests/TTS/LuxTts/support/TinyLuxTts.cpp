#include "TinyLuxTts.hpp"

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "support/FakeHub.hpp"

#include <cmath>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace ostrel::testing::luxtts {

namespace {

// The element type a stage computes in float32 and then returns: ONNX's code for it.
std::int64_t onnxType(TensorType type) {
    switch (type) {
        case TensorType::float16: return 10;
        case TensorType::float64: return 11;
        default: return 1;
    }
}

// Ends a stage: `computed` becomes the output `name`, cast to `type` when it is not float32.
void returnAs(OnnxModelBuilder& b, const std::string& computed, const std::string& name, TensorType type,
              const std::vector<std::int64_t>& shape) {
    if (type == TensorType::float32)
        b.node("Identity", {computed}, {name});
    else
        b.node("Cast", {computed}, {name}, {{"to", onnxType(type)}});
    b.output(name, type, shape);
}

OnnxModelBuilder textEncoder(const StageOutput& out = {}) {
    OnnxModelBuilder b;
    b.input("tokens", TensorType::int32, {1, 256}).input("padding_mask", TensorType::float32, {1, 256});
    std::vector<float> channelStep(100);
    for (int c = 0; c < 100; ++c) channelStep[std::size_t(c)] = 0.001f * float(c);
    b.node("Cast", {"tokens"}, {"tf"}, {{"to", std::int64_t{1}}})
        .constantInt64("axis", {1}, {2})
        .node("Unsqueeze", {"tf", "axis"}, {"t3"})
        .node("Unsqueeze", {"padding_mask", "axis"}, {"m3"})
        .constant("one", {1}, {1.0f})
        .node("Sub", {"one", "m3"}, {"kept"})
        .constant("scale", {100}, std::vector<float>(100, 0.01f))
        .constant("step", {100}, channelStep)
        .node("Mul", {"t3", "scale"}, {"scaled"})
        .node("Add", {"scaled", "step"}, {"stepped"})
        .node("Mul", {"stepped", "kept"}, {"embeds"});
    returnAs(b, "embeds", out.name.empty() ? "token_embeds" : out.name, out.type, {1, 256, 100});
    return b;
}

// Channel c of the velocity, one input each (every other channel is 1).
std::vector<float> channelOnly(int c) {
    std::vector<float> w(100, 0.0f);
    w[std::size_t(c)] = 1.0f;
    return w;
}

OnnxModelBuilder decoder(const StageOutput& out = {}) {
    OnnxModelBuilder b;
    b.input("x", TensorType::float32, {1, 1024, 100})
        .input("t", TensorType::float32, {1})
        .input("text_condition", TensorType::float32, {1, 1024, 100})
        .input("speech_condition", TensorType::float32, {1, 1024, 100})
        .input("guidance_scale", TensorType::float32, {1})
        .input("padding_mask", TensorType::float32, {1, 1024});
    std::vector<float> rest(100, 1.0f);
    for (int c = 1; c <= 8; ++c) rest[std::size_t(c)] = 0.0f;
    b.constant("rest", {1, 1, 100}, rest)
        .constant("wT", {1, 1, 100}, channelOnly(kVelocityTime))
        .constant("wGuidance", {1, 1, 100}, channelOnly(kVelocityGuidance))
        .constant("wText", {1, 1, 100}, channelOnly(kVelocityText))
        .constant("wSpeech", {1, 1, 100}, channelOnly(kVelocitySpeech))
        .constant("wMaskMean", {1, 1, 100}, channelOnly(kVelocityMaskMean))
        .constant("wX", {1, 1, 100}, channelOnly(kVelocityX))
        .constant("wMask", {1, 1, 100}, channelOnly(kVelocityMask))
        .constant("wSpeechHere", {1, 1, 100}, channelOnly(kVelocitySpeechHere))
        .constant("tenth", {1}, {0.1f})
        .constant("half", {1}, {0.5f})
        .constantInt64("axis", {1}, {2})
        .node("Mul", {"t", "wT"}, {"vT"})
        .node("Mul", {"guidance_scale", "tenth"}, {"g10"})
        .node("Mul", {"g10", "wGuidance"}, {"vG"})
        .node("Mul", {"text_condition", "wText"}, {"vText"})
        .node("ReduceMean", {"speech_condition"}, {"speechMean"},
              {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t(1)}})
        .node("Mul", {"speechMean", "wSpeech"}, {"vSpeech"})
        .node("Mul", {"speech_condition", "wSpeechHere"}, {"vSpeechHere"})
        .node("Unsqueeze", {"padding_mask", "axis"}, {"m3"})
        .node("ReduceMean", {"m3"}, {"maskMean"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t(1)}})
        .node("Mul", {"maskMean", "wMaskMean"}, {"vMaskMean"})
        .node("Mul", {"m3", "wMask"}, {"vMask"})
        .node("Mul", {"x", "half"}, {"xHalf"})
        .node("Mul", {"xHalf", "wX"}, {"vX"})
        .node("Add", {"rest", "vT"}, {"s1"})
        .node("Add", {"s1", "vG"}, {"s2"})
        .node("Add", {"s2", "vText"}, {"s3"})
        .node("Add", {"s3", "vSpeech"}, {"s4"})
        .node("Add", {"s4", "vMaskMean"}, {"s5"})
        .node("Add", {"s5", "vX"}, {"s6"})
        .node("Add", {"s6", "vMask"}, {"s7"})
        .node("Add", {"s7", "vSpeechHere"}, {"velocity"});
    returnAs(b, "velocity", out.name.empty() ? "v" : out.name, out.type, {1, 1024, 100});
    return b;
}

OnnxModelBuilder vocoder(int frames, AudioLie lie = AudioLie::none, const StageOutput& out = {}) {
    OnnxModelBuilder b;
    b.input("mel", TensorType::float32, {1, 100, frames})
        .constant("milli", {1}, {0.001f * out.gain})
        .node("Mul", {"mel", "milli"}, {"scaled"})
        .constantInt64("repeats", {3}, {1, 6, 1})
        .node("Tile", {"scaled", "repeats"}, {"tiled"});
    if (out.rankOne)
        b.constantInt64("flat", {1}, {-1});
    else
        b.constantInt64("flat", {2}, {1, -1});
    b.node("Reshape", {"tiled", "flat"}, {"computed"});
    const std::string name = out.name.empty() ? "audio" : out.name;
    if (out.rankOne || out.type != TensorType::float32)
        returnAs(b, "computed", name, out.type, out.rankOne ? std::vector<std::int64_t>{-1} : std::vector<std::int64_t>{1, -1});
    else
        b.output(name, lieAboutAudio(b, "computed", name, lie), {1, -1});
    return b;
}

std::map<std::string, std::string> files(const std::string& variant) {
    std::map<std::string, std::string> out;
    const std::map<std::string, std::string> models = {
        {variant + "/TextEncoder.mlmodelc", textEncoder().bytes()},
        {variant + "/FmDecoder.mlmodelc", decoder().bytes()},
        {"vocoder/Vocoder282.mlmodelc", vocoder(282).bytes()},
        {"vocoder/Vocoder555.mlmodelc", vocoder(555).bytes()},
    };
    for (const auto& [name, bytes] : models) {
        out[name + "/model.onnx"] = bytes;
        out[name + "/coremldata.bin"] = "core";
    }
    out["tokens.txt"] = tokensTxt();
    out["config.json"] = "{}";
    return out;
}

}  // namespace

std::string tokensTxt() { return "_\t0\na\t1\nb\t2\n\u02C8\t3\n\u0259\t4\n"; }

void writeRepo(const fs::path& repoDir, const std::string& variant) {
    for (const auto& [path, content] : files(variant)) {
        fs::create_directories((repoDir / path).parent_path());
        std::ofstream(repoDir / path, std::ios::binary) << content;
    }
}

void writeVocoder(const fs::path& repoDir, int frames, AudioLie lie) {
    std::ofstream(repoDir / "vocoder" / ("Vocoder" + std::to_string(frames) + ".mlmodelc") / "model.onnx",
                  std::ios::binary)
        << vocoder(frames, lie).bytes();
}

void writeStage(const fs::path& repoDir, const std::string& variant, const std::string& stage, const StageOutput& out) {
    if (stage == "TextEncoder" || stage == "FmDecoder") {
        const auto bytes = stage == "TextEncoder" ? textEncoder(out).bytes() : decoder(out).bytes();
        std::ofstream(repoDir / variant / (stage + ".mlmodelc") / "model.onnx", std::ios::binary) << bytes;
        return;
    }
    const int frames = stage == "Vocoder282" ? 282 : 555;
    std::ofstream(repoDir / "vocoder" / (stage + ".mlmodelc") / "model.onnx", std::ios::binary)
        << vocoder(frames, AudioLie::none, out).bytes();
}

void addToHub(FakeHub& hub, const std::string& variant) {
    for (const auto& [path, content] : files(variant)) hub.addFile("Brenvale/luxtts-coreml", path, content);
}

std::vector<float> tone(std::size_t count, float rms) {
    std::vector<float> s(count);
    const float amplitude = rms * std::sqrt(2.0f);
    for (std::size_t i = 0; i < count; ++i)
        s[i] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 24000.0f);
    return s;
}

void writePrompt(const fs::path& file, std::size_t count, float rms) {
    const auto wav = AudioWAV::data(tone(count, rms), 24000, false);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                static_cast<std::streamsize>(wav.size()));
}

}  // namespace ostrel::testing::luxtts
