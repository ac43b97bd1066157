#include "Diarizer/support/ScriptedDiarizerModels.hpp"

#include <cmath>
#include <fstream>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::Attribute;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

std::vector<std::int64_t> framePositions() {
    std::vector<std::int64_t> idx;
    for (std::int64_t f = 0; f < kScriptedFrames; ++f) idx.push_back(f * kSamplesPerFrame);
    return idx;
}

}  // namespace

std::string scriptedSegmentationModel() {
    std::vector<float> levels;
    for (int c = 0; c < 7; ++c) levels.push_back(static_cast<float>(c) / 10.0f);
    return OnnxModelBuilder()
        .input("audio", TensorType::float32, {1, 1, 160000})
        .constantInt64("flat", {1}, {160000})
        .constantInt64("positions", {kScriptedFrames}, framePositions())
        .constantInt64("axis1", {1}, {1})
        .constantInt64("axis0", {1}, {0})
        .constant("levels", {1, 7}, levels)
        .node("Reshape", {"audio", "flat"}, {"samples"})
        .node("Gather", {"samples", "positions"}, {"picked"}, {{"axis", std::int64_t{0}}})
        .node("Unsqueeze", {"picked", "axis1"}, {"column"})
        .node("Sub", {"column", "levels"}, {"diff"})
        .node("Mul", {"diff", "diff"}, {"square"})
        .node("Neg", {"square"}, {"score"})
        .node("Unsqueeze", {"score", "axis0"}, {"segments"})
        .output("segments", TensorType::float32, {1, kScriptedFrames, 7})
        .bytes();
}

std::string scriptedEmbeddingModel() {
    std::vector<float> levels(256, 100.0f);
    for (int j = 0; j < 8; ++j) levels[static_cast<std::size_t>(j)] = static_cast<float>(j + 1) / 10.0f;
    return OnnxModelBuilder()
        .input("waveform", TensorType::float32, {3, 160000})
        .input("mask", TensorType::float32, {3, -1})
        .constantInt64("positions", {kScriptedFrames}, framePositions())
        .constantInt64("axis1", {1}, {1})
        .constant("eps", {1}, {1e-6f})
        .constant("levels", {1, 256}, levels)
        .constant("sharpness", {1}, {-2000.0f})
        .node("Gather", {"waveform", "positions"}, {"picked"}, {{"axis", std::int64_t{1}}})
        .node("Mul", {"picked", "mask"}, {"masked"})
        .node("ReduceSum", {"masked", "axis1"}, {"total"}, {{"keepdims", std::int64_t{1}}})
        .node("ReduceSum", {"mask", "axis1"}, {"weight"}, {{"keepdims", std::int64_t{1}}})
        .node("Add", {"weight", "eps"}, {"safeWeight"})
        .node("Div", {"total", "safeWeight"}, {"level"})
        .node("Sub", {"level", "levels"}, {"diff"})
        .node("Mul", {"diff", "diff"}, {"square"})
        .node("Mul", {"square", "sharpness"}, {"exponent"})
        .node("Exp", {"exponent"}, {"embedding"})
        .output("embedding", TensorType::float32, {3, 256})
        .bytes();
}

void writeScriptedDiarizerModels(const std::filesystem::path& folder) {
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(folder / name);
        std::ofstream(folder / name / "model.onnx", std::ios::binary) << bytes;
        std::ofstream(folder / name / "coremldata.bin", std::ios::binary) << "core";
    };
    write("pyannote_segmentation.mlmodelc", scriptedSegmentationModel());
    write("wespeaker_v2.mlmodelc", scriptedEmbeddingModel());
}

std::vector<float> scriptedAudio(const std::vector<std::pair<double, float>>& pieces) {
    std::vector<float> out;
    for (const auto& [seconds, level] : pieces)
        out.insert(out.end(), static_cast<std::size_t>(std::llround(seconds * 16000)), level);
    return out;
}

}  // namespace ostrel::testing
