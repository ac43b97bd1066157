#include "Diarizer/support/ScriptedSortformer.hpp"

#include <cmath>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::Attribute;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

constexpr std::int64_t kFloat = 1, kInt32 = 6, kInt64 = 7, kFloat16 = 10;

// frames [1, n, 8, 128] -> probs [1, n, 4]; names are prefixed to stay unique.
void addScript(OnnxModelBuilder& b, const std::string& frames, std::int64_t n, const std::string& probs) {
    b.constantInt64("lowStart", {1}, {0})
        .constantInt64("lowEnd", {1}, {40})
        .constantInt64("highStart", {1}, {80})
        .constantInt64("highEnd", {1}, {128})
        .constantInt64("bandAxis", {1}, {3})
        .constant("shift", {1}, {5.0f})
        .constant("quiet", {1, n, 2}, std::vector<float>(static_cast<std::size_t>(n * 2), 0.0f))
        .node("Slice", {frames, "lowStart", "lowEnd", "bandAxis"}, {"lowBands"})
        .node("Slice", {frames, "highStart", "highEnd", "bandAxis"}, {"highBands"})
        .node("ReduceMax", {"lowBands"}, {"lowPeak"}, {{"axes", std::vector<std::int64_t>{3}}, {"keepdims", std::int64_t{0}}})
        .node("ReduceMax", {"highBands"}, {"highPeak"}, {{"axes", std::vector<std::int64_t>{3}}, {"keepdims", std::int64_t{0}}})
        .node("ReduceMean", {"lowPeak"}, {"lowLevel"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{1}}})
        .node("ReduceMean", {"highPeak"}, {"highLevel"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{1}}})
        .node("Add", {"lowLevel", "shift"}, {"lowShifted"})
        .node("Add", {"highLevel", "shift"}, {"highShifted"})
        .node("Sigmoid", {"lowShifted"}, {"p0"})
        .node("Sigmoid", {"highShifted"}, {"p1"})
        .node("Concat", {"p0", "p1", "quiet"}, {probs}, {{"axis", std::int64_t{2}}});
}

}  // namespace

std::filesystem::path writeScriptedSortformer(const std::filesystem::path& folder,
                                              const ScriptedSortformerOptions& o) {
    const std::int64_t n = o.chunkMelFrames / 8;
    OnnxModelBuilder b;
    b.input("chunk", TensorType::float32, {1, o.chunkMelFrames, 128})
        .input("chunk_lengths", TensorType::int32, {1})
        .input("spkcache", TensorType::float32, {1, o.spkcacheLen, 512})
        .input("spkcache_lengths", TensorType::int32, {1})
        .input("fifo", TensorType::float32, {1, o.fifoLen, 512})
        .input("fifo_lengths", TensorType::int32, {1})
        .constantInt64("frameShape", {4}, {1, n, 8, 128})
        .node("Reshape", {"chunk", "frameShape"}, {"frames"});
    addScript(b, "frames", n, "probs");
    b.constant("rest", {1, n, 508}, std::vector<float>(static_cast<std::size_t>(n * 508), 0.0f))
        .node("Concat", {"probs", "rest"}, {"embs"}, {{"axis", std::int64_t{2}}})
        .constantInt64("zero", {1}, {0})
        .constantInt64("rowAxis", {1}, {1})
        .constantInt64("four", {1}, {4})
        .constantInt64("lastAxis", {1}, {2})
        .node("Cast", {"spkcache_lengths"}, {"cacheEnd"}, {{"to", kInt64}})
        .node("Cast", {"fifo_lengths"}, {"fifoEnd"}, {{"to", kInt64}})
        .node("Slice", {"spkcache", "zero", "cacheEnd", "rowAxis"}, {"cacheRows"})
        .node("Slice", {"fifo", "zero", "fifoEnd", "rowAxis"}, {"fifoRows"})
        .node("Concat", {"cacheRows", "fifoRows", "embs"}, {"allRows"}, {{"axis", std::int64_t{1}}})
        .node("Slice", {"allRows", "zero", "four", "lastAxis"}, {"predsRaw"});
    if (o.failWhenFifoAbove) {
        // A reshape to two elements of a one-element tensor fails at run time.
        b.constantInt64("limit", {1}, {*o.failWhenFifoAbove})
            .constantInt64("one", {1}, {1})
            .constant("probe", {1}, {0.0f})
            .node("Greater", {"fifoEnd", "limit"}, {"over"})
            .node("Cast", {"over"}, {"overCount"}, {{"to", kInt64}})
            .node("Add", {"overCount", "one"}, {"trapShape"})
            .node("Reshape", {"probe", "trapShape"}, {"trapped"})
            .node("ReduceSum", {"trapped"}, {"trapZero"}, {{"keepdims", std::int64_t{1}}})
            .node("Add", {"predsRaw", "trapZero"}, {o.predsName});
    } else {
        b.node("Identity", {"predsRaw"}, {o.predsName});
    }
    b.output(o.predsName, TensorType::float32, {1, -1, 4});
    if (o.embsAsFloat16) {
        b.node("Cast", {"embs"}, {o.embsName}, {{"to", kFloat16}}).output(o.embsName, TensorType::float16, {1, n, 512});
    } else {
        b.node("Identity", {"embs"}, {o.embsName}).output(o.embsName, TensorType::float32, {1, n, 512});
    }
    b.constant("eight", {1}, {8.0f})
        .node("Cast", {"chunk_lengths"}, {"lengthFloat"}, {{"to", kFloat}})
        .node("Div", {"lengthFloat", "eight"}, {"lengthFrames"})
        .node("Ceil", {"lengthFrames"}, {"lengthCeil"})
        .node("Cast", {"lengthCeil"}, {o.lengthsName}, {{"to", kInt32}})
        .output(o.lengthsName, TensorType::int32, {1});
    if (o.metadata) {
        const char* keys[5] = {"chunk_len", "chunk_left_context", "chunk_right_context", "fifo_len", "spkcache_len"};
        for (std::size_t i = 0; i < 5 && i < o.metadata->size(); ++i) b.metadata(keys[i], (*o.metadata)[i]);
    }
    return b.saveModelFolder(folder);
}

std::filesystem::path writeScriptedOfflineSortformer(const std::filesystem::path& folder) {
    OnnxModelBuilder b;
    b.input("mel", TensorType::float32, {1, 128, 3072})
        .input("mel_length", TensorType::int32, {1})
        .constant("one", {1}, {1.0f})
        .constantInt64("frameShape", {4}, {1, 384, 8, 128})
        .constant("timeIndex", {1, 1, 3072}, [] {
            std::vector<float> t(3072);
            for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<float>(i);
            return t;
        }())
        .constant("floorDepth", {1}, {20.0f})
        // Frames past mel_length read as deep silence, as a real model masks them.
        .node("Cast", {"mel_length"}, {"validFrames"}, {{"to", kFloat}})
        .node("Less", {"timeIndex", "validFrames"}, {"isValid"})
        .node("Cast", {"isValid"}, {"valid"}, {{"to", kFloat}})
        .node("Mul", {"mel", "valid"}, {"kept"})
        .node("Sub", {"valid", "one"}, {"invalidNeg"})
        .node("Mul", {"invalidNeg", "floorDepth"}, {"floorPart"})
        .node("Add", {"kept", "floorPart"}, {"maskedMel"})
        .node("Transpose", {"maskedMel"}, {"timeMajor"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .node("Reshape", {"timeMajor", "frameShape"}, {"frames"});
    addScript(b, "frames", 384, "speaker_preds");
    b.output("speaker_preds", TensorType::float32, {1, 384, 4});
    return b.saveModelFolder(folder);
}

std::vector<float> toneAudio(const std::vector<std::pair<double, float>>& pieces, int sampleRate) {
    std::vector<float> out;
    for (const auto& [seconds, frequency] : pieces) {
        const auto n = static_cast<std::size_t>(seconds * sampleRate);
        for (std::size_t i = 0; i < n; ++i)
            out.push_back(frequency > 0
                              ? 0.5f * static_cast<float>(std::sin(2 * M_PI * frequency * static_cast<double>(i) / sampleRate))
                              : 0.0f);
    }
    return out;
}

}  // namespace ostrel::testing
