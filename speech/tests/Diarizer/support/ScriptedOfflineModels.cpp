#include "Diarizer/support/ScriptedOfflineModels.hpp"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

std::vector<std::int64_t> framePositions() {
    std::vector<std::int64_t> idx;
    for (std::int64_t f = 0; f < kOfflineFrames; ++f)
        idx.push_back(std::llround(static_cast<double>(f) * static_cast<double>(kOfflineWindow) / kOfflineFrames));
    return idx;
}

}  // namespace

std::string offlineSegmentationModel() {
    std::vector<float> levels;
    for (int c = 0; c < 7; ++c) levels.push_back(static_cast<float>(c) / 10.0f);
    return OnnxModelBuilder()
        .input("audio", TensorType::float32, {-1, 1, kOfflineWindow})
        .constantInt64("positions", {kOfflineFrames}, framePositions())
        .constant("levels", {1, 7}, levels)
        .node("Gather", {"audio", "positions"}, {"picked"}, {{"axis", std::int64_t{2}}})
        .node("Transpose", {"picked"}, {"column"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .node("Sub", {"column", "levels"}, {"diff"})
        .node("Mul", {"diff", "diff"}, {"square"})
        .node("Neg", {"square"}, {"segments"})
        .output("segments", TensorType::float32, {-1, kOfflineFrames, 7})
        .bytes();
}

std::string offlineFbankModel() {
    return OnnxModelBuilder()
        .input("audio", TensorType::float32, {1, 1, kOfflineWindow})
        .constantInt64("positions", {kOfflineFrames}, framePositions())
        .node("Gather", {"audio", "positions"}, {"fbank_features"}, {{"axis", std::int64_t{2}}})
        .output("fbank_features", TensorType::float32, {1, 1, kOfflineFrames})
        .bytes();
}

std::string offlineEmbeddingModel() {
    std::vector<float> levels(256, 100.0f);
    for (int j = 0; j < 8; ++j) levels[static_cast<std::size_t>(j)] = static_cast<float>(j + 1) / 10.0f;
    return OnnxModelBuilder()
        .input("fbank_features", TensorType::float32, {1, 1, kOfflineFrames})
        .input("weights", TensorType::float32, {1, kOfflineFrames})
        .constantInt64("flat", {2}, {1, kOfflineFrames})
        .constantInt64("axis1", {1}, {1})
        .constant("eps", {1}, {1e-6f})
        .constant("levels", {1, 256}, levels)
        .constant("sharpness", {1}, {-200.0f})
        .node("Reshape", {"fbank_features", "flat"}, {"frames"})
        .node("Mul", {"frames", "weights"}, {"masked"})
        .node("ReduceSum", {"masked", "axis1"}, {"total"}, {{"keepdims", std::int64_t{1}}})
        .node("ReduceSum", {"weights", "axis1"}, {"weight"}, {{"keepdims", std::int64_t{1}}})
        .node("Add", {"weight", "eps"}, {"safeWeight"})
        .node("Div", {"total", "safeWeight"}, {"level"})
        .node("Sub", {"level", "levels"}, {"diff"})
        .node("Mul", {"diff", "diff"}, {"square"})
        .node("Mul", {"square", "sharpness"}, {"exponent"})
        .node("Exp", {"exponent"}, {"embedding"})
        .output("embedding", TensorType::float32, {1, 256})
        .bytes();
}

std::string offlinePldaRhoModel() {
    std::vector<float> map(256 * 128, 0.0f);
    for (int i = 0; i < 128; ++i) map[static_cast<std::size_t>(i * 128 + i)] = 10.0f;
    return OnnxModelBuilder()
        .input("embeddings", TensorType::float32, {-1, 256})
        .constant("map", {256, 128}, map)
        .node("MatMul", {"embeddings", "map"}, {"projected"})
        // The model's batch holds at most 32 rows: past that a reshape of one value into two fails.
        .constantInt64("rowAxis", {1}, {0})
        .constantInt64("cap", {1}, {32})
        .constantInt64("oneRow", {1}, {1})
        .constant("probe", {1}, {0.0f})
        .node("Shape", {"embeddings"}, {"shape"})
        .node("Gather", {"shape", "rowAxis"}, {"rows"}, {{"axis", std::int64_t{0}}})
        .node("Greater", {"rows", "cap"}, {"over"})
        .node("Cast", {"over"}, {"overCount"}, {{"to", std::int64_t{7}}})
        .node("Add", {"overCount", "oneRow"}, {"trapShape"})
        .node("Reshape", {"probe", "trapShape"}, {"trapped"})
        .node("ReduceSum", {"trapped"}, {"trapZero"}, {{"keepdims", std::int64_t{1}}})
        .node("Add", {"projected", "trapZero"}, {"rho"})
        .output("rho", TensorType::float32, {-1, 128})
        .bytes();
}

std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16 |
                                std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest) {
        std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<float> offlinePsi() {
    std::vector<float> psi(128, 0.01f);
    std::fill_n(psi.begin(), 8, 10.0f);
    return psi;
}

std::string pldaParametersJSON(const std::vector<float>& psi, std::size_t lineLength) {
    std::string bytes(psi.size() * 4, '\0');
    for (std::size_t i = 0; i < psi.size(); ++i) std::memcpy(bytes.data() + i * 4, &psi[i], 4);
    std::string text = base64(bytes);
    if (lineLength > 0) {
        std::string broken;
        for (std::size_t i = 0; i < text.size(); i += lineLength) broken += text.substr(i, lineLength) + "\\n";
        text = broken;
    }
    return "{\"tensors\": {\"psi\": {\"dtype\": \"float32\", \"data_base64\": \"" + text + "\"}}, \"note\": 1}";
}

std::map<std::string, std::string> offlineModelFiles() {
    std::map<std::string, std::string> files;
    auto model = [&](const std::string& name, std::string bytes) {
        files[name + "/model.onnx"] = std::move(bytes);
        files[name + "/coremldata.bin"] = "core";
    };
    model("Segmentation.mlmodelc", offlineSegmentationModel());
    model("FBank.mlmodelc", offlineFbankModel());
    model("Embedding.mlmodelc", offlineEmbeddingModel());
    model("PldaRho.mlmodelc", offlinePldaRhoModel());
    files["plda-parameters.json"] = pldaParametersJSON(offlinePsi(), 76);
    return files;
}

void writeOfflineModels(const std::filesystem::path& folder) {
    for (const auto& [path, content] : offlineModelFiles()) {
        const auto file = folder / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
}

OfflineDiarizerModels loadOfflineModels(const std::filesystem::path& folder) {
    using platform::ml::Model;
    OfflineDiarizerModels m;
    m.segmentationModel = Model::load(folder / "Segmentation.mlmodelc");
    m.fbankModel = Model::load(folder / "FBank.mlmodelc");
    m.embeddingModel = Model::load(folder / "Embedding.mlmodelc");
    m.pldaRhoModel = Model::load(folder / "PldaRho.mlmodelc");
    m.pldaPsi = OfflineDiarizerModels::loadPLDAPsi(folder);
    return m;
}

}  // namespace ostrel::testing
