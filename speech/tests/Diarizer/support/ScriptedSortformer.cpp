#include "Diarizer/support/ScriptedSortformer.hpp"

#include <cmath>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::Attribute;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

constexpr std::int64_t kFloat = 1, kInt64 = 7, kFloat16 = 10;

// frames [1, n, 8, 128] -> levels [1, n, 3]: per model frame, the mean over its 8 mel frames
// of the loudest band of the low (0-39), mid (40-79) and high (80-127) ranges.
void addVoiceLevels(OnnxModelBuilder& b, const std::string& frames, const std::string& levels) {
    const std::int64_t edges[4] = {0, 40, 80, 128};
    const char* names[3] = {"low", "mid", "high"};
    b.constantInt64("bandAxis", {1}, {3});
    for (int v = 0; v < 3; ++v) {
        const std::string n = names[v];
        b.constantInt64(n + "Start", {1}, {edges[v]})
            .constantInt64(n + "End", {1}, {edges[v + 1]})
            .node("Slice", {frames, n + "Start", n + "End", "bandAxis"}, {n + "Bands"})
            .node("ReduceMax", {n + "Bands"}, {n + "Peak"}, {{"axes", std::vector<std::int64_t>{3}}, {"keepdims", std::int64_t{0}}})
            .node("ReduceMean", {n + "Peak"}, {n + "Level"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{1}}});
    }
    b.node("Concat", {"lowLevel", "midLevel", "highLevel"}, {levels}, {{"axis", std::int64_t{2}}});
}

}  // namespace

std::filesystem::path writeScriptedSortformer(const std::filesystem::path& folder,
                                              const ScriptedSortformerOptions& o) {
    const std::int64_t n = o.chunkMelFrames / 8;
    OnnxModelBuilder b;
    b.input("chunk", TensorType::float32, {1, o.chunkMelFrames, 128})
        .input("chunk_lengths", TensorType::int32, {1})
        .input("spkcache", TensorType::float32, {o.spkcacheBatch, o.spkcacheLen, 512})
        .input("spkcache_lengths", TensorType::int32, {1})
        .input("fifo", TensorType::float32, {1, o.fifoLen, 512})
        .input("fifo_lengths", TensorType::int32, {1})
        .constantInt64("frameShape", {4}, {1, n, 8, 128})
        .node("Reshape", {"chunk", "frameShape"}, {"frames"});
    addVoiceLevels(b, "frames", o.hearsNeighbours ? "ownLevels" : "levels");
    if (o.hearsNeighbours) {
        // Frames past chunk_lengths are masked to the silence floor; then each frame hears half
        // of itself and a quarter of each neighbour, the chunk's edges hearing the floor.
        std::vector<float> frameIndex(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < frameIndex.size(); ++i) frameIndex[i] = static_cast<float>(i);
        b.constant("frameIndex", {1, n, 1}, frameIndex)
            .constant("floorLevel", {1}, {kSilenceLevel})
            .constant("floorRow", {1, 1, 3}, {kSilenceLevel, kSilenceLevel, kSilenceLevel})
            .constant("eighth", {1}, {0.125f})
            .constant("halfWeight", {1}, {0.5f})
            .constant("quarterWeight", {1}, {0.25f})
            .constantInt64("ctxFrameAxis", {1}, {1})
            .constantInt64("ctxFirst", {1}, {0})
            .constantInt64("ctxSecond", {1}, {1})
            .constantInt64("ctxLast", {1}, {n - 1})
            .constantInt64("ctxEnd", {1}, {n})
            .node("Cast", {"chunk_lengths"}, {"ctxLength"}, {{"to", kFloat}})
            .node("Mul", {"ctxLength", "eighth"}, {"ctxFrames"})
            .node("Less", {"frameIndex", "ctxFrames"}, {"ctxValid"})
            .node("Where", {"ctxValid", "ownLevels", "floorLevel"}, {"maskedLevels"})
            .node("Slice", {"maskedLevels", "ctxFirst", "ctxLast", "ctxFrameAxis"}, {"beforeRows"})
            .node("Slice", {"maskedLevels", "ctxSecond", "ctxEnd", "ctxFrameAxis"}, {"afterRows"})
            .node("Concat", {"floorRow", "beforeRows"}, {"previousLevels"}, {{"axis", std::int64_t{1}}})
            .node("Concat", {"afterRows", "floorRow"}, {"nextLevels"}, {{"axis", std::int64_t{1}}})
            .node("Add", {"previousLevels", "nextLevels"}, {"neighbourSum"})
            .node("Mul", {"neighbourSum", "quarterWeight"}, {"neighbourPart"})
            .node("Mul", {"maskedLevels", "halfWeight"}, {"ownPart"})
            .node("Add", {"ownPart", "neighbourPart"}, {"levels"});
    }
    b.constant("shift", {1}, {5.0f}).node("Add", {"levels", "shift"}, {"shifted"}).node("Sigmoid", {"shifted"}, {"voices"});

    // The memory: the valid rows of the cache, then of the FIFO.
    b.constantInt64("zero", {1}, {0})
        .constantInt64("rowAxis", {1}, {1})
        .constantInt64("lastAxis", {1}, {2})
        .constantInt64("four", {1}, {4})
        .constantInt64("seven", {1}, {7})
        .node("Cast", {"spkcache_lengths"}, {"cacheEnd"}, {{"to", kInt64}})
        .node("Cast", {"fifo_lengths"}, {"fifoEnd"}, {{"to", kInt64}})
        .node("Slice", {"spkcache", "zero", "cacheEnd", "rowAxis"}, {"cacheRows"})
        .node("Slice", {"fifo", "zero", "fifoEnd", "rowAxis"}, {"fifoRows"})
        .node("Concat", {"cacheRows", "fifoRows"}, {"memRows"}, {{"axis", std::int64_t{1}}})
        .node("Slice", {"memRows", "zero", "four", "lastAxis"}, {"memSlots"})
        .node("Slice", {"memRows", "four", "seven", "lastAxis"}, {"memVoices"})
        // co[v][k]: how much of voice v the memory holds in slot k.
        .node("Transpose", {"memVoices"}, {"memVoicesT"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .node("MatMul", {"memVoicesT", "memSlots"}, {"co"})
        .node("ReduceMax", {"co"}, {"coPeak"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{0}}})
        .constant("half", {1}, {0.5f})
        .node("Greater", {"coPeak", "half"}, {"known"})
        .node("ArgMax", {"co"}, {"knownSlot"}, {{"axis", std::int64_t{2}}, {"keepdims", std::int64_t{0}}})
        // The first slot that no memory row uses, for a voice the memory has not heard.
        .node("ReduceSum", {"memSlots", "rowAxis"}, {"slotUse"}, {{"keepdims", std::int64_t{0}}})
        .node("Greater", {"slotUse", "half"}, {"usedFlag"})
        .node("Not", {"usedFlag"}, {"freeFlag"})
        .node("Cast", {"freeFlag"}, {"free"}, {{"to", kFloat}})
        .node("ArgMax", {"free"}, {"firstFree"}, {{"axis", std::int64_t{1}}, {"keepdims", std::int64_t{1}}})
        .node("Where", {"known", "knownSlot", "firstFree"}, {"voiceSlot"})
        .constantInt64("depth", {1}, {4})
        .constant("offOn", {2}, {0.0f, 1.0f})
        .node("OneHot", {"voiceSlot", "depth", "offOn"}, {"slotMap"}, {{"axis", std::int64_t{-1}}})
        .node("MatMul", {"voices", "slotMap"}, {"probs"})
        .constant("rest", {1, n, 505}, std::vector<float>(static_cast<std::size_t>(n * 505), 0.0f))
        .node("Concat", {"probs", "voices", "rest"}, {"embs"}, {{"axis", std::int64_t{2}}})
        // Memory rows seen again come back a little less sure than when they were written.
        .constant("seenAgain", {1}, {0.9f})
        .node("Mul", {"memSlots", "seenAgain"}, {"memPreds"})
        .node("Concat", {"memPreds", "probs"}, {"predsRaw"}, {{"axis", std::int64_t{1}}});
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
        .node("Cast", {"lengthCeil"}, {o.lengthsName}, {{"to", std::int64_t{6}}})
        .output(o.lengthsName, TensorType::int32, {1});
    if (o.metadata) {
        const char* keys[5] = {"chunk_len", "chunk_left_context", "chunk_right_context", "fifo_len", "spkcache_len"};
        for (std::size_t i = 0; i < 5 && i < o.metadata->size(); ++i) b.metadata(keys[i], (*o.metadata)[i]);
    }
    return b.saveModelFolder(folder);
}

std::filesystem::path writeScriptedOfflineSortformer(const std::filesystem::path& folder) {
    std::vector<float> timeIndex(3072), frameIndex(384);
    for (std::size_t i = 0; i < timeIndex.size(); ++i) timeIndex[i] = static_cast<float>(i);
    for (std::size_t i = 0; i < frameIndex.size(); ++i) frameIndex[i] = static_cast<float>(i);
    // Voices heard first in the window come first: rank[v] counts the voices whose onset is
    // earlier, or equal with a lower voice number.
    std::vector<float> lowerVoice(9, 0.0f);
    for (int u = 0; u < 3; ++u)
        for (int v = 0; v < 3; ++v) lowerVoice[static_cast<std::size_t>(u * 3 + v)] = u < v ? 1.0f : 0.0f;
    OnnxModelBuilder b;
    b.input("mel", TensorType::float32, {1, 128, 3072})
        .input("mel_length", TensorType::int32, {1})
        .constant("one", {1}, {1.0f})
        .constantInt64("frameShape", {4}, {1, 384, 8, 128})
        .constant("timeIndex", {1, 1, 3072}, timeIndex)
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
    addVoiceLevels(b, "frames", "levels");
    b.constant("onLevel", {1}, {-5.0f})
        .node("Greater", {"levels", "onLevel"}, {"on"})
        .node("Cast", {"on"}, {"active"}, {{"to", kFloat}})
        // Confidence fades towards the end of the window: 1 at frame 0, 0.75 past frame 383.
        .constant("frameIndex", {1, 384, 1}, frameIndex)
        .constant("fade", {1}, {0.25f / 384.0f})
        .node("Mul", {"frameIndex", "fade"}, {"fadeBy"})
        .node("Sub", {"one", "fadeBy"}, {"confidence"})
        .node("Mul", {"active", "confidence"}, {"voices"})
        // Onset of each voice: its first active frame, or far beyond the window when never heard.
        .node("ArgMax", {"active"}, {"firstOn"}, {{"axis", std::int64_t{1}}, {"keepdims", std::int64_t{0}}})
        .node("ReduceMax", {"active"}, {"heard"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{0}}})
        .node("Cast", {"firstOn"}, {"firstOnF"}, {{"to", kFloat}})
        .constant("never", {1}, {10000.0f})
        .node("Sub", {"one", "heard"}, {"unheard"})
        .node("Mul", {"unheard", "never"}, {"lateBy"})
        .node("Add", {"firstOnF", "lateBy"}, {"onset"})
        .constantInt64("colShape", {3}, {1, 3, 1})
        .constantInt64("rowShape", {3}, {1, 1, 3})
        .node("Reshape", {"onset", "colShape"}, {"onsetU"})
        .node("Reshape", {"onset", "rowShape"}, {"onsetV"})
        .node("Less", {"onsetU", "onsetV"}, {"earlier"})
        .node("Equal", {"onsetU", "onsetV"}, {"same"})
        .node("Cast", {"earlier"}, {"earlierF"}, {{"to", kFloat}})
        .node("Cast", {"same"}, {"sameF"}, {{"to", kFloat}})
        .constant("lowerVoice", {1, 3, 3}, lowerVoice)
        .node("Mul", {"sameF", "lowerVoice"}, {"tieWins"})
        .node("Add", {"earlierF", "tieWins"}, {"before"})
        .constantInt64("uAxis", {1}, {1})
        .node("ReduceSum", {"before", "uAxis"}, {"rankF"}, {{"keepdims", std::int64_t{0}}})
        .node("Cast", {"rankF"}, {"rank"}, {{"to", kInt64}})
        .constantInt64("depth", {1}, {4})
        .constant("offOn", {2}, {0.0f, 1.0f})
        .node("OneHot", {"rank", "depth", "offOn"}, {"slotMap"}, {{"axis", std::int64_t{-1}}})
        .node("MatMul", {"voices", "slotMap"}, {"speaker_preds"});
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
