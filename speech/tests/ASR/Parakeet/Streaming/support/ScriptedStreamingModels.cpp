#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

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

// Counter encoder: frames = (len - lenBase) * framesPerChunk + ramp, in every channel.
void addCounterEncoder(OnnxModelBuilder& b, const std::string& lenInput, float lenBase, int framesPerChunk,
                       int frames, int width, bool zero, const std::string& encodedName, const std::string& lenOutput) {
    std::vector<float> ramp;
    for (int t = 0; t < frames; ++t) ramp.push_back(static_cast<float>(t));
    b.constant("ramp", {1, 1, frames}, ramp)
        .constant("perChunk", {1}, {static_cast<float>(framesPerChunk)})
        .constant("lenBase", {1}, {lenBase})
        .constant("scale", {1}, {zero ? 0.0f : 1.0f})
        .constantInt64("encodedShape", {3}, {1, width, frames})
        .constantInt64("oneInt", {1}, {1})
        .node("Cast", {lenInput}, {"lenF"}, {{"to", castFloat}})
        .node("Sub", {"lenF", "lenBase"}, {"chunkIndex"})
        .node("Mul", {"chunkIndex", "perChunk"}, {"base"})
        .node("Add", {"ramp", "base"}, {"frameNumbers"})
        .node("Expand", {"frameNumbers", "encodedShape"}, {"wide"})
        .node("Mul", {"wide", "scale"}, {encodedName})
        .node("Cast", {lenInput}, {"len64"}, {{"to", castInt64}})
        .node("Add", {"len64", "oneInt"}, {"nextLen64"})
        .node("Cast", {"nextLen64"}, {lenOutput}, {{"to", castInt32}});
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
    {
        OnnxModelBuilder b;
        b.input("audio_signal", TensorType::float32, {1, 128, -1})
            .input("audio_length", TensorType::int32, {1})
            .input("pre_cache", TensorType::float32, {1, 128, -1})
            .input("cache_last_channel", TensorType::float32, {17, 1, 70, 512})
            .input("cache_last_time", TensorType::float32, {17, 1, 512, 8})
            .input("cache_last_channel_len", TensorType::int32, {1});
        const std::string encodedName = o.withEncoderOutput ? "encoded_output" : "encoded_unused";
        const auto encodedType = o.float16Outputs ? TensorType::float16 : TensorType::float32;
        addCounterEncoder(b, "cache_last_channel_len", 0.0f, o.framesPerChunk, o.encoderFrames, 4, false,
                          o.float16Outputs ? encodedName + "32" : encodedName, "new_cache_last_channel_len");
        if (o.float16Outputs) b.node("Cast", {encodedName + "32"}, {encodedName}, {{"to", castFloat16}});
        b.node("Identity", {"pre_cache"}, {"new_pre_cache"})
            .node("Identity", {"cache_last_channel"}, {"new_cache_last_channel"})
            .node("Identity", {"cache_last_time"}, {"new_cache_last_time"});
        b.output(encodedName, encodedType, {1, 4, o.encoderFrames});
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
            .input("c_in", TensorType::float32, {1, 1, 640})
            .constant("one", {1}, {1.0f})
            .node("Cast", {"targets"}, {"targetF"}, {{"to", castFloat}})
            .node("Add", {"h_in", "one"}, {"h_out"})
            .node("Add", {"c_in", "targetF"}, {"c_out"})
            .node("Transpose", {"h_in"}, {o.float16Outputs ? "decoder32" : "decoder"},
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
        addFirst(b, "encoder_step", "frameNumber", 1);
        addFirst(b, "decoder_step", "emitted", 1);
        addLookup(b, table, "frameNumber", "emitted");
        b.node("Cast", {"tokenF"}, {"token_id"}, {{"to", castInt32}}).output("token_id", TensorType::int32, {1, 1, 1});
        save(b, folder / "joint_decision.mlmodelc");
    }
    if (o.fused) {
        OnnxModelBuilder b;
        b.input("targets", TensorType::int32, {1, 1})
            .input("h_in", TensorType::float32, {1, 1, 640})
            .input("c_in", TensorType::float32, {1, 1, 640})
            .input("encoder_step", TensorType::float32, {1, 4, 1})
            .constant("one", {1}, {1.0f})
            .node("Cast", {"targets"}, {"targetF"}, {{"to", castFloat}})
            .node("Add", {"h_in", "one"}, {"h_out"})
            .node("Add", {"c_in", "targetF"}, {"c_out"});
        addFirst(b, "encoder_step", "frameNumber", 1);
        addFirst(b, "h_in", "emitted", 2);
        addLookup(b, table, "frameNumber", "emitted");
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
        // A fresh stream starts with a cache length of 1.
        addCounterEncoder(b, "cache_len", 1.0f, o.framesPerChunk, o.framesPerChunk, o.encoderWidth, o.zeroEncoder,
                          o.float16Outputs ? "encoded32" : "encoded", "cache_len_next");
        if (o.float16Outputs) b.node("Cast", {"encoded32"}, {"encoded"}, {{"to", castFloat16}});
        b.constant("oneF", {1}, {1.0f})
            .node("Add", {"cache_channel", "oneF"}, {"cache_channel_out"})
            .node("Identity", {"cache_time"}, {"cache_time_out"})
            .node("Identity", {"cache_len_next"}, {"cache_len_out"})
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
            .input("c_in", TensorType::float32, {L, 1, H})
            .constant("one", {1}, {1.0f})
            .node("Cast", {"token"}, {"tokenIn"}, {{"to", castFloat}})
            .node("Add", {"h_in", "one"}, {"h_out"})
            .node("Add", {"c_in", "tokenIn"}, {"c_out"});
        addFirst(b, "h_in", "layer0", 0);
    };
    auto addLogits = [&](OnnxModelBuilder& b, const std::string& frameSource, const std::string& countSource) {
        addFirst(b, frameSource, "frameNumber", 1);
        addFirst(b, countSource, "emitted", countSource == "layer0" ? 2 : 1);
        addLookup(b, table, "frameNumber", "emitted");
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
        b.node("Transpose", {"layer0"}, {o.float16Outputs ? "decoder_out32" : "decoder_out"},
               {{"perm", std::vector<std::int64_t>{1, 2, 0}}});
        if (o.float16Outputs) b.node("Cast", {"decoder_out32"}, {"decoder_out"}, {{"to", castFloat16}});
        b.output("decoder_out", o.float16Outputs ? TensorType::float16 : TensorType::float32, {1, H, 1})
            .output("h_out", TensorType::float32, {L, 1, H})
            .output("c_out", TensorType::float32, {L, 1, H});
        save(b, folder / "decoder.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("encoder", TensorType::float32, {1, o.encoderWidth, 1}).input("decoder", TensorType::float32, {1, H, 1});
        addLogits(b, "encoder", "decoder");
        save(b, folder / "joint.mlmodelc");
    }
    if (o.fused) {
        OnnxModelBuilder b;
        addPredictor(b);
        b.input("encoder", TensorType::float32, {1, o.encoderWidth, 1});
        addLogits(b, "encoder", "layer0");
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
