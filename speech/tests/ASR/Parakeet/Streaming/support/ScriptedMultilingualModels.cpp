#include "ASR/Parakeet/Streaming/support/ScriptedMultilingualModels.hpp"

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/Streaming/support/StandInChecks.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t castFloat = 1, castInt32 = 6, castInt64 = 7, castFloat16 = 10;

struct Table {
    std::vector<float> values;
    int vocab = 0;
};

// Row-major [frame][last token] -> next token, with one trailing blank for every lookup beyond.
Table buildTable(const FrameScript& script, int vocabSize, int blank) {
    int lastFrame = 0;
    for (const auto& [f, tokens] : script) lastFrame = std::max(lastFrame, f);
    Table t;
    t.vocab = vocabSize;
    t.values.assign(static_cast<std::size_t>((lastFrame + 1) * vocabSize + 1), static_cast<float>(blank));
    for (const auto& [f, tokens] : script) {
        if (tokens.empty()) continue;
        const auto row = static_cast<std::size_t>(f * vocabSize);
        for (int x = 0; x < vocabSize; ++x) t.values[row + static_cast<std::size_t>(x)] = static_cast<float>(tokens[0]);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const int x = tokens[i];
            if (x < 0 || x >= vocabSize) continue;
            t.values[row + static_cast<std::size_t>(x)] =
                i + 1 < tokens.size() ? static_cast<float>(tokens[i + 1]) : static_cast<float>(blank);
        }
    }
    return t;
}

void save(OnnxModelBuilder& b, const fs::path& folder) {
    b.saveModelFolder(folder);
    std::ofstream(folder / "coremldata.bin") << "scripted";
}

// Slice [0:1] of `axis` of `in` into `out`.
void first(OnnxModelBuilder& b, const std::string& in, const std::string& out, std::int64_t axis) {
    b.constantInt64(out + "_axis", {1}, {axis})
        .constantInt64(out + "_start", {1}, {0})
        .constantInt64(out + "_end", {1}, {1})
        .node("Slice", {in, out + "_start", out + "_end", out + "_axis"}, {out});
}

// frameName and tokenName (broadcastable floats) -> the next token as "tokenF".
void lookup(OnnxModelBuilder& b, const Table& table, const std::string& frameName, const std::string& tokenName) {
    b.constant("table", {static_cast<std::int64_t>(table.values.size())}, table.values)
        .constant("rowWidth", {1}, {static_cast<float>(table.vocab)})
        .constant("lastIndex", {1}, {static_cast<float>(table.values.size() - 1)})
        .constant("lastToken", {1}, {static_cast<float>(table.vocab - 1)})
        .constant("zeroF", {1}, {0.0f})
        .node("Min", {tokenName, "lastToken"}, {"tokenHigh"})
        .node("Max", {"tokenHigh", "zeroF"}, {"tokenClamped"})
        .node("Mul", {frameName, "rowWidth"}, {"rowStart"})
        .node("Add", {"rowStart", "tokenClamped"}, {"rawIndex"})
        .node("Min", {"rawIndex", "lastIndex"}, {"clampedHigh"})
        .node("Max", {"clampedHigh", "zeroF"}, {"index"})
        .node("Cast", {"index"}, {"index64"}, {{"to", castInt64}})
        .node("Gather", {"table", "index64"}, {"tokenF"});
}

void oneHot(OnnxModelBuilder& b, int vocabSize, bool float16, const std::vector<std::int64_t>& shape) {
    // An id outside the vocabulary fails here, as an out-of-range gather.
    std::vector<float> ids;
    for (int i = 0; i < vocabSize; ++i) ids.push_back(static_cast<float>(i));
    b.constantInt64("depth", {1}, {vocabSize})
        .constant("onOff", {2}, {0.0f, 1.0f})
        .constant("ids", {vocabSize}, ids)
        .node("Cast", {"tokenF"}, {"tokenRaw64"}, {{"to", castInt64}})
        .node("Gather", {"ids", "tokenRaw64"}, {"checkedF"})
        .node("Cast", {"checkedF"}, {"token64"}, {{"to", castInt64}})
        .node("OneHot", {"token64", "depth", "onOff"}, {float16 ? "logits32" : "logits"}, {{"axis", std::int64_t{-1}}});
    if (float16) b.node("Cast", {"logits32"}, {"logits"}, {{"to", castFloat16}});
    b.output("logits", float16 ? TensorType::float16 : TensorType::float32, shape);
}

void predictor(OnnxModelBuilder& b, std::int64_t L, std::int64_t H) {
    b.input("token", TensorType::int32, {1, 1})
        .input("token_length", TensorType::int32, {1})
        .input("h_in", TensorType::float32, {L, 1, H})
        .input("c_in", TensorType::float32, {L, 1, H});
    // h counts the steps, c holds twice that; "stateFault" when they do not agree.
    standin::addCheckedPredictor(b, "token", "token_length", {});
    b.constantInt64("tokenShape", {3}, {1, 1, 1})
        .node("Cast", {"token"}, {"tokenIn"}, {{"to", castFloat}})
        .node("Reshape", {"tokenIn", "tokenShape"}, {"lastTokenF"});  // [1, 1, 1]
}

// A token handed to a joint from a faulty prediction network lies far above the vocabulary: the
// frame number moves past the script.
void checkedFeed(OnnxModelBuilder& b, int vocabSize, const std::string& frame, const std::string& fed,
                 const std::string& frameOut) {
    b.constant(fed + "_limit", {1}, {static_cast<float>(vocabSize) - 0.5f})
        .node("Greater", {fed, fed + "_limit"}, {fed + "_highB"})
        .node("Cast", {fed + "_highB"}, {fed + "_fault"}, {{"to", castFloat}});
    standin::shiftByFault(b, frame, fed + "_fault", frameOut);
}

}  // namespace

std::map<int, std::string> sampleMultilingualVocabulary() {
    return {{0, "\u2581a"},    {1, "\u2581b"},     {2, "\u2581n"},    {3, "<de>"},   {4, "\u2581hallo"},
            {5, "\u2581welt"}, {6, "\u2581new"},   {7, "\u2581york"}, {8, ","},      {9, "<en>"},
            {10, "\u2581ne"},  {11, "<fr>"},        {12, "\u2581c"},   {13, "\u2581d"}, {14, "\u2581e"},
            {15, "\u2581f"}};
}

std::vector<float> multilingualChunk(const MultilingualModelSetOptions& o, float level) {
    std::vector<float> out(static_cast<std::size_t>(o.framesPerChunk) * 1280, 0.0f);
    if (level != 0)
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = level * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    return out;
}

void writeMultilingualModelSet(const fs::path& folder, const MultilingualModelSetOptions& o) {
    fs::create_directories(folder);
    const int vocabSize = o.blankIdx + 1;
    const Table table = buildTable(o.script, vocabSize, o.blankIdx);
    const int chunkMelFrames = o.framesPerChunk * 8;
    const std::int64_t width = o.preEncodeCache + chunkMelFrames;
    const std::int64_t N = o.framesPerChunk, D = o.encoderDim, L = o.decoderLayers, H = o.decoderHidden;
    const std::vector<std::int64_t> channelShape(o.cacheChannelShape.begin(), o.cacheChannelShape.end());
    const std::vector<std::int64_t> timeShape(o.cacheTimeShape.begin(), o.cacheTimeShape.end());
    const TensorType projType = o.float16 ? TensorType::float16 : TensorType::float32;
    {
        OnnxModelBuilder b;
        b.input("mel", TensorType::float32, {1, o.melFeatures, width})
            .input("mel_length", TensorType::int32, {1})
            .input("cache_channel", TensorType::float32, channelShape)
            .input("cache_time", TensorType::float32, timeShape)
            .input("cache_len", TensorType::int32, {1})
            .input("prompt_id", TensorType::int32, {1});
        std::vector<std::string> extraFaults;
        std::string extraShift;
        if (o.loudMelThreshold) {
            b.constantInt64("melStart", {1}, {o.preEncodeCache})
                .constantInt64("melEnd", {1}, {width})
                .constantInt64("melAxis", {1}, {2})
                .constant("loudness", {1}, {*o.loudMelThreshold})
                .constant("farAway", {1}, {o.quietFrameShift})
                .node("Slice", {"mel", "melStart", "melEnd", "melAxis"}, {"chunkMel"})
                .node("ReduceMax", {"chunkMel"}, {"peak"}, {{"keepdims", std::int64_t{1}}})
                .node("Less", {"peak", "loudness"}, {"quietB"})
                .node("Cast", {"quietB"}, {"quietF"}, {{"to", castFloat}})
                .node("Mul", {"quietF", "farAway"}, {"quietShift"});
            extraShift = "quietShift";
            if (o.failOnQuiet)  // a one-entry table read at 1 for a quiet chunk: an out-of-range gather
                b.constant("onlyOne", {1}, {0.0f})
                    .node("Reshape", {"quietF", "flatOne"}, {"quietFlat"})
                    .constantInt64("flatOne", {1}, {1})
                    .node("Cast", {"quietFlat"}, {"quiet64"}, {{"to", castInt64}})
                    .node("Gather", {"onlyOne", "quiet64"}, {"guard"})
                    .node("Identity", {"guard"}, {"guard_out"})
                    .output("guard_out", TensorType::float32, {1});
        }
        // The language prompt must be the one the test expects.
        b.constant("expectedPrompt", {1}, {static_cast<float>(o.expectedPromptId)});
        standin::asFloat(b, "prompt_id", "promptF");
        standin::differs(b, "promptF", "expectedPrompt", "promptFault", 0.5f);
        extraFaults.push_back("promptFault");
        standin::EncoderPlan plan;
        plan.lenInput = "cache_len";
        plan.lenBase = 1.0f;  // a fresh stream starts with a cache length of 1
        plan.framesPerChunk = o.framesPerChunk;
        plan.frames = o.framesPerChunk;
        plan.width = o.encoderDim;
        plan.melInput = "mel";
        plan.melLengthInput = "mel_length";
        plan.plainCaches = {"cache_channel"};
        plan.plainCacheOutputs = {"cache_channel_out"};
        plan.timeCache = "cache_time";
        plan.timeCacheOutput = "cache_time_out";
        plan.melCacheFrames = o.preEncodeCache;
        plan.extraFaults = extraFaults;
        plan.extraShift = extraShift;
        plan.encodedName = "encoded";
        plan.lenOutput = "cache_len_out";
        standin::addCheckedEncoder(b, plan);
        b.constantInt64("projShape", {3}, {1, N, 640});
        b.node("Transpose", {"frameNumbers"}, {"framesByRow"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
            .node("Expand", {"framesByRow", "projShape"}, {o.float16 ? "proj32" : "encoder_proj"});
        if (o.float16) b.node("Cast", {"proj32"}, {"encoder_proj"}, {{"to", castFloat16}});
        b.output("encoded", TensorType::float32, {1, D, N});
        if (o.encoderProj) b.output("encoder_proj", projType, {1, N, 640});
        b.output("cache_channel_out", TensorType::float32, channelShape)
            .output("cache_time_out", TensorType::float32, timeShape)
            .output("cache_len_out", TensorType::int32, {1});
        save(b, folder / "encoder.mlmodelc");
        if (o.stateful)
            platform::ml::testing::writeStateJson(folder / "encoder.mlmodelc",
                                                  {{"cache_channel", "cache_channel", "cache_channel_out"},
                                                   {"cache_time", "cache_time", "cache_time_out"}});
    }
    if (o.models.count("decoder")) {
        OnnxModelBuilder b;
        predictor(b, L, H);
        standin::shiftByFault(b, "lastTokenF", "stateFault", "fedShown");
        b.constantInt64("decoderShape", {3}, {1, 640, 1})
            .node("Expand", {"fedShown", "decoderShape"}, {"decoder_out"})
            .output("decoder_out", TensorType::float32, {1, 640, 1})
            .output("h_out", TensorType::float32, {L, 1, H})
            .output("c_out", TensorType::float32, {L, 1, H});
        save(b, folder / "decoder.mlmodelc");
    }
    if (o.models.count("joint")) {
        OnnxModelBuilder b;
        b.input("encoder", TensorType::float32, {1, D, 1}).input("decoder", TensorType::float32, {1, 640, 1});
        standin::addCheckedEncoderStep(b, "encoder", static_cast<int>(D), "frameSeen", "stepFault");
        standin::shiftByFault(b, "frameSeen", "stepFault", "frameStep");
        first(b, "decoder", "fedToken", 1);
        checkedFeed(b, vocabSize, "frameStep", "fedToken", "frameNumber");
        lookup(b, table, "frameNumber", "fedToken");
        oneHot(b, vocabSize, o.float16, {1, 1, 1, vocabSize});
        save(b, folder / "joint.mlmodelc");
    }
    for (const std::string name : {"decoder_joint", "decoder_joint_argmax", "decoder_joint_noencproj"}) {
        if (!o.models.count(name)) continue;
        OnnxModelBuilder b;
        predictor(b, L, H);
        if (name == "decoder_joint_noencproj") {
            b.input("encoder_proj", TensorType::float32, {1, 1, 640});
            first(b, "encoder_proj", "frameSeen", 2);
            standin::differs(b, "encoder_proj", "frameSeen", "stepFault");
        } else {
            b.input("encoder", TensorType::float32, {1, D, 1});
            standin::addCheckedEncoderStep(b, "encoder", static_cast<int>(D), "frameSeen", "stepFault");
        }
        standin::anyOf(b, {"stepFault", "stateFault"}, "stepStateFault");
        standin::shiftByFault(b, "frameSeen", "stepStateFault", "frameNumber");
        lookup(b, table, "frameNumber", "lastTokenF");
        if (name == "decoder_joint_argmax") {
            b.constantInt64("flat", {1}, {1})
                .node("Reshape", {"tokenF", "flat"}, {"tokenFlat"})
                .node("Cast", {"tokenFlat"}, {"token_id"}, {{"to", castInt32}})
                .output("token_id", TensorType::int32, {1});
        } else {
            oneHot(b, vocabSize, o.float16, {1, 1, 1, vocabSize});
        }
        b.output("h_out", TensorType::float32, {L, 1, H}).output("c_out", TensorType::float32, {L, 1, H});
        save(b, folder / (name + ".mlmodelc"));
    }
    if (o.models.count("joint_noencproj_batched")) {
        OnnxModelBuilder b;
        b.input("encoder_proj", TensorType::float32, {1, o.batchK, 640}).input("decoder", TensorType::float32, {1, 640, 1});
        first(b, "encoder_proj", "rowSeen", 2);  // [1, K, 1]
        first(b, "decoder", "fedToken", 1);
        checkedFeed(b, vocabSize, "rowSeen", "fedToken", "rowFrames");
        lookup(b, table, "rowFrames", "fedToken");
        oneHot(b, vocabSize, o.float16, {1, o.batchK, 1, vocabSize});
        save(b, folder / "joint_noencproj_batched.mlmodelc");
    }
    nlohmann::json vocab = nlohmann::json::object();
    for (const auto& [id, piece] : o.vocabulary.empty() ? sampleMultilingualVocabulary() : o.vocabulary)
        vocab[std::to_string(id)] = piece;
    vocab[std::to_string(o.blankIdx)] = "<blank>";
    std::ofstream(folder / "tokenizer.json") << vocab.dump();
    if (o.writeMetadata) {
        nlohmann::json m = {{"sample_rate", 16000},
                            {"mel_features", o.melFeatures},
                            {"chunk_mel_frames", chunkMelFrames},
                            {"chunk_ms", chunkMelFrames * 10},
                            {"pre_encode_cache", o.preEncodeCache},
                            {"total_mel_frames", width},
                            {"vocab_size", o.blankIdx},
                            {"blank_idx", o.blankIdx},
                            {"encoder_dim", o.encoderDim},
                            {"decoder_hidden", o.decoderHidden},
                            {"decoder_layers", o.decoderLayers},
                            {"cache_channel_shape", o.cacheChannelShape},
                            {"cache_time_shape", o.cacheTimeShape},
                            {"num_prompts", 128},
                            {"default_prompt_id", 101},
                            {"prompt_dictionary", o.promptDictionary},
                            {"lang_tag_token_ids", o.langTagTokenIds}};
        std::ofstream(folder / "metadata.json") << m.dump();
    }
}

}  // namespace ostrel::testing
