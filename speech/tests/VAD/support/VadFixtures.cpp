#include "VAD/support/VadFixtures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

OnnxModelBuilder scriptedModel(const ScriptedVadOutputs& names, const std::vector<std::string>& extra) {
    OnnxModelBuilder b;
    b.input("audio_input", TensorType::float32, {1, 4160})
        .input("hidden_state", TensorType::float32, {1, 128})
        .input("cell_state", TensorType::float32, {1, 128})
        .constantInt64("axis", {1}, {1})
        .constantInt64("p0", {1}, {64})
        .constantInt64("p1", {1}, {65})
        .constantInt64("h0", {1}, {0})
        .constantInt64("h1", {1}, {128})
        .constantInt64("c0", {1}, {4032})
        .constantInt64("c1", {1}, {4160})
        .node("Slice", {"audio_input", "p0", "p1", "axis"}, {names.probability})
        .node("Slice", {"audio_input", "h0", "h1", "axis"}, {"head"})
        .node("Add", {"hidden_state", "head"}, {names.hidden})
        .node("Slice", {"audio_input", "c0", "c1", "axis"}, {"tail"})
        .node("Add", {"cell_state", "tail"}, {names.cell})
        .output(names.probability, TensorType::float32, {1, 1})
        .output(names.hidden, TensorType::float32, {1, 128})
        .output(names.cell, TensorType::float32, {1, 128});
    if (!extra.empty()) b.constant("decoy", {1, 1}, {0.125f});
    for (const auto& name : extra)
        b.node("Identity", {"decoy"}, {name}).output(name, TensorType::float32, {1, 1});
    return b;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

void run(const std::string& command) {
    if (std::system((command + " 2>/dev/null").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

fs::path writeScriptedVadModel(const fs::path& folder, const ScriptedVadOutputs& names,
                               const std::vector<std::string>& extraOutputs) {
    return scriptedModel(names, extraOutputs).saveModelFolder(folder);
}

std::string scriptedVadModelBytes(const ScriptedVadOutputs& names) { return scriptedModel(names, {}).bytes(); }

fs::path sileroWeights() {
    const char* deps = std::getenv("WENDLOW_DEPS_DIR");
    const char* home = std::getenv("HOME");
    const fs::path root = deps ? fs::path(deps) : fs::path(home ? home : "/root") / ".cache" / "wendlow-deps";
    return root / "silero-vad" / "weights" / "silero_vad_16k_op15.onnx";
}

fs::path linkSileroModel(const fs::path& folder) {
    fs::create_directories(folder);
    fs::create_symlink(sileroWeights(), folder / "model.onnx");
    return folder;
}

std::vector<float> readFloats(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
    return samples;
}

std::vector<float> spokenSentence(const fs::path& scratch, const std::string& text) {
    return spokenSentence(scratch, text, "en", 150);
}

std::vector<float> spokenSentence(const fs::path& scratch, const std::string& text, const std::string& voice,
                                  int wordsPerMinute) {
    static int counter = 0;
    const std::string stem = "sentence" + std::to_string(++counter);
    const fs::path wav = scratch / (stem + ".wav"), raw = scratch / (stem + ".f32");
    run("espeak-ng -v " + voice + " -s " + std::to_string(wordsPerMinute) + " -w " + quoted(wav) + " '" + text + "'");
    run("sox " + quoted(wav) + " -t raw -e floating-point -b 32 -r 16000 -c 1 " + quoted(raw) +
        " silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse");
    return readFloats(raw);
}

std::vector<float> synthesisedSpeech(const fs::path& scratch, const SyntheticVoice& voice, const std::string& text) {
    static int counter = 0;
    const std::string stem = "spoken" + std::to_string(++counter);
    const fs::path wav = scratch / (stem + ".wav"), raw = scratch / (stem + ".f32"), words = scratch / (stem + ".txt");
    if (voice.engine == "espeak-ng") {
        run("espeak-ng -v " + voice.voice + " -s " + std::to_string(voice.wordsPerMinute) + " -w " + quoted(wav) + " '" +
            text + "'");
    } else if (voice.engine == "flite") {
        run("flite -voice " + voice.voice + " -t '" + text + "' -o " + quoted(wav));
    } else {
        std::ofstream(words) << text;
        run("text2wave -o " + quoted(wav) + " -eval '(voice_" + voice.voice + ")' " + quoted(words));
    }
    run("sox " + quoted(wav) + " -t raw -e floating-point -b 32 -r 16000 -c 1 " + quoted(raw));
    auto samples = readFloats(raw);
    auto loud = [](float v) { return std::fabs(v) > 300.0f / 32768.0f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last) throw std::runtime_error(voice.engine + " said nothing for: " + text);
    return {first, last};
}

std::vector<float> soxSilence(const fs::path& scratch, double seconds) {
    const fs::path raw = scratch / "silence.f32";
    run("sox -n -t raw -e floating-point -b 32 -r 16000 -c 1 " + quoted(raw) + " trim 0 " + std::to_string(seconds));
    return readFloats(raw);
}

// A preprocessor that makes one frame per whole 160 samples, from the start of its chunk;
// every value of frame i is the frame's first (scaled) sample.
OnnxModelBuilder scriptedFsmnPreprocessor(const std::string& outputName) {
    OnnxModelBuilder b;
    b.input("waveform", TensorType::float32, {1, -1})
        .constantInt64("zero", {1}, {0})
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .constantInt64("hop", {1}, {160})
        .constantInt64("frameShape", {3}, {1, -1, 160})
        .constantInt64("wide", {3}, {1, 1, 400})
        .node("Shape", {"waveform"}, {"shape"})
        .node("Slice", {"shape", "one", "two"}, {"n"})
        .node("Div", {"n", "hop"}, {"frames"})
        .node("Mul", {"frames", "hop"}, {"whole"})
        .node("Slice", {"waveform", "zero", "whole", "one"}, {"cut"})
        .node("Reshape", {"cut", "frameShape"}, {"framed"})
        .node("Slice", {"framed", "zero", "one", "two"}, {"firsts"})
        .node("Expand", {"firsts", "wide"}, {outputName})
        .output(outputName, TensorType::float32, {1, -1, 400});
    return b;
}

OnnxModelBuilder lookAheadFsmnPreprocessor() {
    OnnxModelBuilder b;
    b.input("waveform", TensorType::float32, {1, -1})
        .constantInt64("zero", {1}, {0})
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .constantInt64("last", {1}, {-1})
        .constantInt64("end", {1}, {std::numeric_limits<std::int64_t>::max()})
        .constantInt64("hop", {1}, {160})
        .constantInt64("frameShape", {3}, {1, -1, 160})
        .constantInt64("wide", {3}, {1, 1, 400})
        .node("Shape", {"waveform"}, {"shape"})
        .node("Slice", {"shape", "one", "two"}, {"n"})
        .node("Div", {"n", "hop"}, {"frames"})
        .node("Mul", {"frames", "hop"}, {"whole"})
        .node("Slice", {"waveform", "zero", "whole", "one"}, {"cut"})
        .node("Reshape", {"cut", "frameShape"}, {"framed"})
        .node("Slice", {"framed", "zero", "one", "two"}, {"firsts"})
        .node("Slice", {"firsts", "one", "end", "one"}, {"following"})
        .node("Slice", {"firsts", "last", "end", "one"}, {"lastOwn"})
        .node("Concat", {"following", "lastOwn"}, {"ahead"}, {{"axis", std::int64_t{1}}})
        .node("Expand", {"ahead", "wide"}, {"features"})
        .output("features", TensorType::float32, {1, -1, 400});
    return b;
}

// A scorer whose silence probability of a frame is its first feature / 32,768. Like the real
// one, which runs on a few fixed lengths, it takes only whole blocks of 512 frames (another
// length fails the reshape). It gives the silence and the speech score of each frame, or only
// the silence score.
OnnxModelBuilder scriptedFsmnScorer(const std::string& outputName, bool silenceOnly) {
    OnnxModelBuilder b;
    b.input("feats", TensorType::float32, {1, -1, 400})
        .constantInt64("zero", {1}, {0})
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .constantInt64("blocks", {3}, {-1, 512, 400})
        .constantInt64("column", {3}, {1, -1, 1})
        .constant("scale", {1}, {32768.0f})
        .constant("unit", {1}, {1.0f})
        .node("Reshape", {"feats", "blocks"}, {"blocked"})
        .node("Slice", {"blocked", "zero", "one", "two"}, {"blockedFirst"})
        .node("Reshape", {"blockedFirst", "column"}, {"first"})
        .node("Div", {"first", "scale"}, {"silence"});
    if (silenceOnly) {
        b.node("Identity", {"silence"}, {outputName}).output(outputName, TensorType::float32, {1, -1, 1});
        return b;
    }
    b.node("Sub", {"unit", "silence"}, {"speech"})
        .node("Concat", {"silence", "speech"}, {outputName}, {{"axis", std::int64_t{2}}})
        .output(outputName, TensorType::float32, {1, -1, 2});
    return b;
}

void writeScriptedFsmnModels(const fs::path& folder) {
    scriptedFsmnPreprocessor().saveModelFolder(folder / "FsmnVadPreprocessor.mlmodelc");
    scriptedFsmnScorer().saveModelFolder(folder / "FsmnVad.mlmodelc");
}

}  // namespace ostrel::testing
