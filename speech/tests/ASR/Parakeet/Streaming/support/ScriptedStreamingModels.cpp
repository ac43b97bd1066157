#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"

#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/Streaming/support/StandInChecks.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t castFloat = 1, castInt32 = 6, castInt64 = 7, castFloat16 = 10;

// Table of (frame number, emissions so far) -> token, flat frame-major with one trailing blank
// for every lookup beyond the script.
struct Table {
    std::vector<float> values;
    int frames = 0;
    int counts = 0;
};

Table buildTable(const FrameScript& script, int maxPerFrame, int blank, std::set<int> stopTokens) {
    int lastFrame = 0, total = 0;
    for (const auto& [f, tokens] : script) {
        lastFrame = std::max(lastFrame, f);
        total += static_cast<int>(tokens.size());
    }
    Table t;
    t.frames = lastFrame + 1;
    t.counts = total + 2;
    t.values.assign(static_cast<std::size_t>(t.frames * t.counts + 1), static_cast<float>(blank));
    int emitted = 0;
    for (int f = 0; f < t.frames; ++f) {
        const auto it = script.find(f);
        if (it == script.end()) continue;
        int k = 0;
        for (const int token : it->second) {
            if (k++ >= maxPerFrame) break;
            t.values[static_cast<std::size_t>(f * t.counts + emitted)] = static_cast<float>(token);
            if (stopTokens.count(token)) break;
            ++emitted;
        }
    }
    return t;
}

void markCompiled(const fs::path& folder) { std::ofstream(folder / "coremldata.bin") << "scripted"; }

void save(OnnxModelBuilder& b, const fs::path& folder) {
    b.saveModelFolder(folder);
    markCompiled(folder);
}

// frameName [1,1,1] (stream frame number) and countName [1,1,1] -> token as float "tokenF".
void addLookup(OnnxModelBuilder& b, const Table& table, const std::string& frameName, const std::string& countName) {
    b.constant("table", {static_cast<std::int64_t>(table.values.size())}, table.values)
        .constant("counts", {1}, {static_cast<float>(table.counts)})
        .constant("lastIndex", {1}, {static_cast<float>(table.values.size() - 1)})
        .node("Mul", {frameName, "counts"}, {"rowStart"})
        .node("Add", {"rowStart", countName}, {"rawIndex"})
        .node("Min", {"rawIndex", "lastIndex"}, {"index"})
        .node("Cast", {"index"}, {"index64"}, {{"to", castInt64}})
        .node("Gather", {"table", "index64"}, {"tokenF"});
}

// Slice [0:1] of `axis` of `in` into `out`.
void addFirst(OnnxModelBuilder& b, const std::string& in, const std::string& out, std::int64_t axis) {
    const std::string a = out + "_axis", s = out + "_start", e = out + "_end";
    b.constantInt64(a, {1}, {axis}).constantInt64(s, {1}, {0}).constantInt64(e, {1}, {1}).node("Slice", {in, s, e, a}, {out});
}

// Tokens the script emits, in stream order: what the prediction network is fed after each emission.
std::vector<float> fedTokens(const FrameScript& script, int maxPerFrame, int blank, const std::set<int>& stopTokens) {
    std::vector<float> fed{static_cast<float>(blank)};
    for (const auto& [f, tokens] : script) {
        int k = 0;
        for (const int token : tokens) {
            if (k++ >= maxPerFrame || stopTokens.count(token)) break;
            fed.push_back(static_cast<float>(token));
        }
    }
    return fed;
}

void writeVocabulary(const fs::path& file, const std::map<int, std::string>& vocabulary) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, piece] : vocabulary) j[std::to_string(id)] = piece;
    std::ofstream(file) << j.dump();
}

}  // namespace

std::map<int, std::string> sampleStreamingVocabulary() {
    return {{5, "\u2581he"}, {6, "llo"}, {7, "\u2581world"}, {8, "\u2581again"}, {9, "."}, {10, "\u2581ok"}};
}

void writeEouModelSet(const fs::path& folder, const EouModelSetOptions& o) {
    fs::create_directories(folder);
    const Table table = buildTable(o.script, 2, 1026, {1024});
    const std::vector<float> fed = fedTokens(o.script, 2, 1026, {1024});
    {
        OnnxModelBuilder b;
        b.input("audio_signal", TensorType::float32, {1, 128, o.melFrames > 0 ? o.melFrames : -1})
            .input("audio_length", TensorType::int32, {1})
            .input("pre_cache", TensorType::float32, {1, 128, -1})
            .input("cache_last_channel", TensorType::float32, {17, 1, 70, 512})
            .input("cache_last_time", TensorType::float32, {17, 1, 512, 8})
            .input("cache_last_channel_len", TensorType::int32, {1});
        const std::string encodedName = o.withEncoderOutput ? "encoded_output" : "encoded_unused";
        const auto encodedType = o.float16Outputs ? TensorType::float16 : TensorType::float32;
        standin::EncoderPlan plan;
        plan.lenInput = "cache_last_channel_len";
        plan.framesPerChunk = o.framesPerChunk;
        plan.frames = o.encoderFrames;
        plan.melInput = "audio_signal";
        plan.melLengthInput = "audio_length";
        plan.plainCaches = {"pre_cache", "cache_last_channel", "cache_last_time"};
        plan.plainCacheOutputs = {"new_pre_cache", "new_cache_last_channel", "new_cache_last_time"};
        plan.quietThreshold = o.loudMelThreshold;
        plan.encodedName = o.float16Outputs ? encodedName + "32" : encodedName;
        plan.lenOutput = "new_cache_last_channel_len";
        standin::addCheckedEncoder(b, plan);
        if (o.float16Outputs) b.node("Cast", {encodedName + "32"}, {encodedName}, {{"to", castFloat16}});
        b.output(encodedName, encodedType, {1, 4, -1});
        b.output("new_pre_cache", TensorType::float32, {1, 128, -1})
            .output("new_cache_last_channel", TensorType::float32, {17, 1, 70, 512})
            .output("new_cache_last_time", TensorType::float32, {17, 1, 512, 8})
            .output("new_cache_last_channel_len", TensorType::int32, {1});
        save(b, folder / "streaming_encoder.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("targets", TensorType::int32, {1, 1})
            .input("target_length", TensorType::int32, {1})
            .input("h_in", TensorType::float32, {1, 1, 640})
            .input("c_in", TensorType::float32, {1, 1, 640});
        standin::addCheckedPredictor(b, "targets", "target_length", fed);
        standin::shiftByFault(b, "h_in", "stateFault", "hShown");
        b.node("Transpose", {"hShown"}, {o.float16Outputs ? "decoder32" : "decoder"},
               {{"perm", std::vector<std::int64_t>{1, 2, 0}}});
        if (o.float16Outputs) b.node("Cast", {"decoder32"}, {"decoder"}, {{"to", castFloat16}});
        b.output("decoder", o.float16Outputs ? TensorType::float16 : TensorType::float32, {1, 640, 1})
            .output("h_out", TensorType::float32, {1, 1, 640})
            .output("c_out", TensorType::float32, {1, 1, 640});
        save(b, folder / "decoder.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("encoder_step", TensorType::float32, {1, 4, 1}).input("decoder_step", TensorType::float32, {1, 640, 1});
        standin::addCheckedEncoderStep(b, "encoder_step", 4, "frameSeen", "stepFault");
        standin::shiftByFault(b, "frameSeen", "stepFault", "frameNumber");
        addFirst(b, "decoder_step", "emitted", 1);
        standin::differs(b, "decoder_step", "emitted", "decoderStepFault");
        standin::shiftByFault(b, "emitted", "decoderStepFault", "emittedChecked");
        addLookup(b, table, "frameNumber", "emittedChecked");
        b.node("Cast", {"tokenF"}, {"token_id"}, {{"to", castInt32}}).output("token_id", TensorType::int32, {1, 1, 1});
        save(b, folder / "joint_decision.mlmodelc");
    }
    if (o.fused) {
        OnnxModelBuilder b;
        b.input("targets", TensorType::int32, {1, 1})
            .input("h_in", TensorType::float32, {1, 1, 640})
            .input("c_in", TensorType::float32, {1, 1, 640})
            .input("encoder_step", TensorType::float32, {1, 4, 1});
        standin::addCheckedPredictor(b, "targets", "", fed);
        standin::addCheckedEncoderStep(b, "encoder_step", 4, "frameSeen", "stepFault");
        standin::shiftByFault(b, "frameSeen", "stepFault", "frameNumber");
        standin::shiftByFault(b, "emitted", "stateFault", "emittedChecked");
        addLookup(b, table, "frameNumber", "emittedChecked");
        b.node("Cast", {"tokenF"}, {"token_id"}, {{"to", castInt32}})
            .output("token_id", TensorType::int32, {1, 1, 1})
            .output("h_out", TensorType::float32, {1, 1, 640})
            .output("c_out", TensorType::float32, {1, 1, 640});
        save(b, folder / "decoder_joint_decision_fused.mlmodelc");
    }
    writeVocabulary(folder / "vocab.json", o.vocabulary.empty() ? sampleStreamingVocabulary() : o.vocabulary);
}

void writeNemotronModelSet(const fs::path& folder, const NemotronModelSetOptions& o) {
    fs::create_directories(folder / "encoder");
    const int vocabSize = o.blankIdx + 1;
    const Table table = buildTable(o.script, 10, o.blankIdx, {});
    const std::vector<float> fed = fedTokens(o.script, 10, o.blankIdx, {});
    const std::int64_t width = o.preEncodeCache + o.chunkMelFrames;
    std::vector<std::int64_t> channelShape(o.cacheChannelShape.begin(), o.cacheChannelShape.end());
    std::vector<std::int64_t> timeShape(o.cacheTimeShape.begin(), o.cacheTimeShape.end());
    {
        OnnxModelBuilder b;
        b.input("mel", TensorType::float32, {1, o.melFeatures, width})
            .input("mel_length", TensorType::int32, {1})
            .input("cache_channel", TensorType::float32, channelShape)
            .input("cache_time", TensorType::float32, timeShape)
            .input("cache_len", TensorType::int32, {1});
        standin::EncoderPlan plan;
        plan.lenInput = "cache_len";
        plan.lenBase = 1.0f;  // a fresh stream starts with a cache length of 1
        plan.framesPerChunk = o.framesPerChunk;
        plan.frames = o.framesPerChunk;
        plan.width = o.encoderWidth;
        plan.zero = o.zeroEncoder;
        plan.melInput = "mel";
        plan.melLengthInput = "mel_length";
        plan.plainCaches = {"cache_channel"};
        plan.plainCacheOutputs = {"cache_channel_out"};
        plan.timeCache = "cache_time";
        plan.timeCacheOutput = "cache_time_out";
        plan.melCacheFrames = o.preEncodeCache;
        if (o.loudMelThreshold) {
            standin::sliceOf(b, "mel", 2, o.preEncodeCache, width, "chunkMel");
            plan.quietThreshold = o.loudMelThreshold;
            plan.quietMel = "chunkMel";
        }
        plan.encodedName = o.float16Outputs ? "encoded32" : "encoded";
        plan.lenOutput = "cache_len_next";
        standin::addCheckedEncoder(b, plan);
        if (o.float16Outputs) b.node("Cast", {"encoded32"}, {"encoded"}, {{"to", castFloat16}});
        b.node("Identity", {"cache_len_next"}, {"cache_len_out"})
            .output("encoded", o.float16Outputs ? TensorType::float16 : TensorType::float32,
                    {1, o.encoderWidth, o.framesPerChunk});
        if (!o.omitEncoderOutputs.count("cache_channel_out"))
            b.output("cache_channel_out", TensorType::float32, channelShape);
        if (!o.omitEncoderOutputs.count("cache_time_out")) b.output("cache_time_out", TensorType::float32, timeShape);
        if (!o.omitEncoderOutputs.count("cache_len_out")) b.output("cache_len_out", TensorType::int32, {1});
        save(b, folder / "encoder" / "encoder_int8.mlmodelc");
    }
    const std::int64_t L = o.decoderLayers, H = o.decoderHidden;
    auto addPredictor = [&](OnnxModelBuilder& b) {
        b.input("token", TensorType::int32, {1, 1})
            .input("token_length", TensorType::int32, {1})
            .input("h_in", TensorType::float32, {L, 1, H})
            .input("c_in", TensorType::float32, {L, 1, H});
        standin::addCheckedPredictor(b, "token", "token_length", fed);
    };
    auto addLogits = [&](OnnxModelBuilder& b, const std::string& frameNumber, const std::string& emitted) {
        addLookup(b, table, frameNumber, emitted);
        // A scripted id outside the vocabulary makes the prediction fail (an out-of-range gather).
        std::vector<float> ids;
        for (int i = 0; i < vocabSize; ++i) ids.push_back(static_cast<float>(i));
        b.constantInt64("depth", {1}, {vocabSize})
            .constant("onOff", {2}, {0.0f, 1.0f})
            .constant("ids", {vocabSize}, ids)
            .node("Cast", {"tokenF"}, {"token64"}, {{"to", castInt64}})
            .node("Gather", {"ids", "token64"}, {"checkedF"})
            .node("Cast", {"checkedF"}, {"checked64"}, {{"to", castInt64}})
            .node("OneHot", {"checked64", "depth", "onOff"}, {"logits"}, {{"axis", std::int64_t{-1}}})
            .output("logits", TensorType::float32, {1, 1, 1, vocabSize});
    };
    {
        OnnxModelBuilder b;
        addPredictor(b);
        // decoder_out: (i + 1) x the emission count in element i, moved far by a state fault.
        b.constant("decoderWeights", {1, H, 1}, standin::channelWeights(static_cast<int>(H)))
            .node("Mul", {"emitted", "decoderWeights"}, {"countWide"});
        standin::shiftByFault(b, "countWide", "stateFault", o.float16Outputs ? "decoder_out32" : "decoder_out");
        if (o.float16Outputs) b.node("Cast", {"decoder_out32"}, {"decoder_out"}, {{"to", castFloat16}});
        b.output("decoder_out", o.float16Outputs ? TensorType::float16 : TensorType::float32, {1, H, 1})
            .output("h_out", TensorType::float32, {L, 1, H})
            .output("c_out", TensorType::float32, {L, 1, H});
        save(b, folder / "decoder.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("encoder", TensorType::float32, {1, o.encoderWidth, 1}).input("decoder", TensorType::float32, {1, H, 1});
        standin::addCheckedEncoderStep(b, "encoder", o.encoderWidth, "frameSeen", "stepFault");
        standin::shiftByFault(b, "frameSeen", "stepFault", "frameNumber");
        addFirst(b, "decoder", "emittedSeen", 1);
        b.constant("decoderWeights", {1, H, 1}, standin::channelWeights(static_cast<int>(H)))
            .node("Mul", {"emittedSeen", "decoderWeights"}, {"decoderExpected"});
        standin::differs(b, "decoder", "decoderExpected", "decoderFault");
        standin::shiftByFault(b, "emittedSeen", "decoderFault", "emittedChecked");
        addLogits(b, "frameNumber", "emittedChecked");
        save(b, folder / "joint.mlmodelc");
    }
    if (o.fused) {
        OnnxModelBuilder b;
        addPredictor(b);
        b.input("encoder", TensorType::float32, {1, o.encoderWidth, 1});
        standin::addCheckedEncoderStep(b, "encoder", o.encoderWidth, "frameSeen", "stepFault");
        standin::shiftByFault(b, "frameSeen", "stepFault", "frameNumber");
        standin::shiftByFault(b, "emitted", "stateFault", "emittedChecked");
        addLogits(b, "frameNumber", "emittedChecked");
        b.output("h_out", TensorType::float32, {L, 1, H}).output("c_out", TensorType::float32, {L, 1, H});
        save(b, folder / "decoder_joint.mlmodelc");
    }
    writeVocabulary(folder / "tokenizer.json", o.vocabulary.empty() ? sampleStreamingVocabulary() : o.vocabulary);
    if (o.writeMetadata) {
        nlohmann::json m = {{"sample_rate", 16000},
                            {"mel_features", o.melFeatures},
                            {"chunk_mel_frames", o.chunkMelFrames},
                            {"chunk_ms", o.chunkMs},
                            {"pre_encode_cache", o.preEncodeCache},
                            {"total_mel_frames", width},
                            {"vocab_size", o.blankIdx},
                            {"blank_idx", o.blankIdx},
                            {"encoder_dim", o.encoderWidth},
                            {"decoder_hidden", o.decoderHidden},
                            {"decoder_layers", o.decoderLayers},
                            {"cache_channel_shape", o.cacheChannelShape},
                            {"cache_time_shape", o.cacheTimeShape}};
        std::ofstream(folder / "metadata.json") << m.dump();
    }
}

std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).generic_string());
    return out;
}

}  // namespace ostrel::testing
