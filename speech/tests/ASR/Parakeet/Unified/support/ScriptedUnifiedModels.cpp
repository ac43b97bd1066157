#include "ASR/Parakeet/Unified/support/ScriptedUnifiedModels.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "ASR/Parakeet/Streaming/support/StandInChecks.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ModelNames.hpp"

namespace ostrel::testing {

using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t castFloat = 1, castInt32 = 6, castInt64 = 7;
// Least spread of the frames' loudness for a window to have loud frames at all: the noise of a
// window that is loud throughout stays well under it, and silence, whose frames are all alike,
// has none.
constexpr float kLoudRange = 0.5f;

void save(OnnxModelBuilder& b, const fs::path& folder) {
    b.saveModelFolder(folder);
    std::ofstream(folder / "coremldata.bin") << "scripted";
}

// Slice [from:from+1] of `axis`.
void addSlice(OnnxModelBuilder& b, const std::string& in, const std::string& out, std::int64_t axis, std::int64_t from) {
    b.constantInt64(out + "_axis", {1}, {axis})
        .constantInt64(out + "_start", {1}, {from})
        .constantInt64(out + "_end", {1}, {from + 1})
        .node("Slice", {in, out + "_start", out + "_end", out + "_axis"}, {out});
}

struct Table {
    std::vector<float> tokens, probs;
    int keys = 1;
};

Table buildTable(const UnifiedModelSetOptions& o, int blank) {
    Table t;
    int frames = 1;
    if (o.transitions.empty()) {
        for (const auto& e : o.emissions) frames = std::max(frames, e.frame + 1);
        t.keys = static_cast<int>(o.emissions.size()) + 1;  // the last column is all blank
    } else {
        for (const auto& [key, e] : o.transitions) frames = std::max(frames, key.first + 1);
        t.keys = blank + 1;
    }
    const std::size_t size = static_cast<std::size_t>(frames) * static_cast<std::size_t>(t.keys) + 1;
    t.tokens.assign(size, static_cast<float>(blank));
    t.probs.assign(size, 0.0f);
    auto set = [&](int frame, int key, const ScriptedEmission& e) {
        const auto i = static_cast<std::size_t>(frame * t.keys + key);
        t.tokens[i] = static_cast<float>(e.token);
        t.probs[i] = e.prob;
    };
    if (o.transitions.empty()) {
        for (std::size_t n = 0; n < o.emissions.size(); ++n) set(o.emissions[n].frame, static_cast<int>(n), o.emissions[n]);
    } else {
        // Wildcards first, so an exact previous token wins.
        for (const auto& [key, e] : o.transitions)
            if (key.second < 0)
                for (int prev = 0; prev <= blank; ++prev) set(key.first, prev, e);
        for (const auto& [key, e] : o.transitions)
            if (key.second >= 0) set(key.first, key.second, e);
    }
    return t;
}

}  // namespace

int unifiedMelFrames(const UnifiedModelSetOptions& o) {
    const std::int64_t window = o.offline ? o.config.sampleRate * 15 : o.config.windowSamples();
    return static_cast<int>(window / 160 + 1);
}

std::vector<float> partlySilentAudio(std::size_t samples, const std::vector<FrameSpan>& loud) {
    std::vector<float> audio(samples, 0.0f);
    std::uint32_t noise = 12345;
    for (const auto& span : loud)
        for (auto i = static_cast<std::size_t>(span.first) * 1280; i < static_cast<std::size_t>(span.end) * 1280 && i < samples;
             ++i) {
            noise = noise * 1664525u + 1013904223u;
            audio[i] = 0.1f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
        }
    return audio;
}

void writeUnifiedModelSet(const fs::path& folder, const UnifiedModelSetOptions& o) {
    namespace names = ModelNames::ParakeetUnified;
    fs::create_directories(folder);
    const int blank = static_cast<int>(o.config.blankIdx);
    const std::int64_t melFrames = unifiedMelFrames(o), encFrames = (melFrames + 7) / 8;
    const std::int64_t L = o.config.decoderLayers, H = o.config.decoderHidden, D = o.encoderWidth;
    {
        std::vector<float> ramp, columns;
        for (std::int64_t t = 0; t < encFrames; ++t)
            ramp.push_back(static_cast<float>(o.framePeriod > 0 ? t % o.framePeriod : t));
        for (std::int64_t c = 0; c < melFrames; ++c) columns.push_back(static_cast<float>(c));
        OnnxModelBuilder b;
        b.input("mel", TensorType::float32, {1, o.config.melFeatures, melFrames})
            .input("mel_length", TensorType::int32, {1})
            .constant("ramp", {1, 1, encFrames}, ramp)
            .constantInt64("shape", {3}, {1, D, encFrames})
            .constant("seven", {1}, {7.0f})
            .constant("eight", {1}, {8.0f})
            .constant("weights", {1, D, 1}, standin::channelWeights(static_cast<int>(D)))
            .node("Cast", {"mel_length"}, {"lenF"}, {{"to", castFloat}})
            .node("Add", {"lenF", "seven"}, {"lenUp"})
            .node("Div", {"lenUp", "eight"}, {"lenFrames"})
            .node("Floor", {"lenFrames"}, {"lenFloor"})
            .node("Cast", {"lenFloor"}, {o.withEncoderLength ? "encoder_length" : "frames_unused"}, {{"to", castInt32}});
        // The length check: the columns from mel_length on are the zeros of the padding, and the
        // last valid column is not (the features are normalised per bin, so a window can be all
        // zeros only when its frames are all alike, and then there is nothing to tell). A length
        // that disagrees with the mel shifts every frame.
        b.constant("columns", {1, 1, melFrames}, columns)
            .constant("silence", {1}, {1.0e-6f})
            .constant("lengthOne", {1}, {1.0f})
            .node("Abs", {"mel"}, {"melAbs"})
            .node("GreaterOrEqual", {"columns", "lenF"}, {"beyondB"})
            .node("Cast", {"beyondB"}, {"beyond"}, {{"to", castFloat}})
            .node("Mul", {"melAbs", "beyond"}, {"beyondAbs"})
            .node("Sub", {"lenF", "lengthOne"}, {"lastColumn"})
            .node("Equal", {"columns", "lastColumn"}, {"lastB"})
            .node("Cast", {"lastB"}, {"last"}, {{"to", castFloat}})
            .node("Mul", {"melAbs", "last"}, {"lastAbs"});
        for (const std::string name : {"beyondAbs", "lastAbs", "melAbs"})
            b.constantInt64(name + "_shape", {1}, {1})
                .node("ReduceMax", {name}, {name + "_peak"}, {{"keepdims", std::int64_t{0}}})
                .node("Reshape", {name + "_peak", name + "_shape"}, {name + "_flat"})
                .node("Greater", {name + "_flat", "silence"}, {name + "_loudB"})
                .node("Cast", {name + "_loudB"}, {name + "_loud"}, {{"to", castFloat}});
        b.node("Sub", {"lengthOne", "lastAbs_loud"}, {"lastSilent"})
            .node("Mul", {"melAbs_loud", "lastSilent"}, {"lastFault"});
        standin::anyOf(b, {"beyondAbs_loud", "lastFault"}, "lengthFault");
        standin::shiftByFault(b, "ramp", "lengthFault", "checkedRamp");
        std::string numbers = "checkedRamp";
        if (o.listensToMel) {
            // Frame t hears the valid ones of mel columns 8t to 8t + 7: its loudness is their mean
            // over every bin. It is loud in the upper half of the range of loudness of the valid
            // frames, when that range is at least `kLoudRange`. (Silence is not exactly zeros:
            // the rounding of its constant rows, normalised, leaves one small value per bin.)
            const std::int64_t F = o.config.melFeatures;
            std::vector<float> frameStarts;
            for (std::int64_t t = 0; t < encFrames; ++t) frameStarts.push_back(static_cast<float>(8 * t));
            b.constantInt64("framePads", {6}, {0, 0, 0, 0, 0, encFrames * 8 - melFrames})
                .constantInt64("byFrame", {4}, {1, F, encFrames, 8})
                .constantInt64("frameRow", {3}, {1, 1, encFrames})
                .constant("frameStarts", {1, 1, encFrames}, frameStarts)
                .constant("zero", {1}, {0.0f})
                .constant("half", {1}, {0.5f})
                .constant("far", {1}, {1.0e9f})
                .constant("farBelow", {1}, {-1.0e9f})
                .constant("loudRange", {1}, {kLoudRange})
                .node("Pad", {"mel", "framePads"}, {"melPadded"})
                .node("Reshape", {"melPadded", "byFrame"}, {"melByFrame"})
                .node("ReduceMean", {"melByFrame"}, {"frameMean4"},
                      {{"axes", std::vector<std::int64_t>{1, 3}}, {"keepdims", std::int64_t{1}}})
                .node("Reshape", {"frameMean4", "frameRow"}, {"frameMean"})
                .node("Sub", {"lenF", "frameStarts"}, {"columnsLeft"})
                .node("Clip", {"columnsLeft", "zero", "eight"}, {"validColumns"})
                .node("Greater", {"validColumns", "zero"}, {"validFrame"})
                .node("Max", {"validColumns", "lengthOne"}, {"columnCount"})
                .node("Mul", {"frameMean", "eight"}, {"frameSum"})
                .node("Div", {"frameSum", "columnCount"}, {"frameLoudness"})
                .node("Where", {"validFrame", "frameLoudness", "farBelow"}, {"loudnessForMax"})
                .node("Where", {"validFrame", "frameLoudness", "far"}, {"loudnessForMin"})
                .node("ReduceMax", {"loudnessForMax"}, {"loudest"}, {{"keepdims", std::int64_t{0}}})
                .node("ReduceMin", {"loudnessForMin"}, {"quietest"}, {{"keepdims", std::int64_t{0}}})
                .node("Add", {"loudest", "quietest"}, {"extremes"})
                .node("Mul", {"extremes", "half"}, {"middle"})
                .node("Sub", {"loudest", "quietest"}, {"range"})
                .node("Greater", {"frameLoudness", "middle"}, {"upperB"})
                .node("Cast", {"upperB"}, {"upper"}, {{"to", castFloat}})
                .node("Greater", {"range", "loudRange"}, {"changesB"})
                .node("Cast", {"changesB"}, {"changes"}, {{"to", castFloat}})
                .node("Mul", {"upper", "changes"}, {"loud"})
                .node("Sub", {"lengthOne", "loud"}, {"quiet"});
            standin::shiftByFault(b, numbers, "quiet", "heardRamp");
            numbers = "heardRamp";
        }
        b.node("Expand", {numbers, "shape"}, {"numbered"})
            .node("Mul", {"numbered", "weights"}, {"encoder"})
            .output("encoder", TensorType::float32, {1, D, encFrames})
            .output(o.withEncoderLength ? "encoder_length" : "frames_unused", TensorType::int32, {1});
        const std::string file = o.offline ? names::offlineEncoderFile(o.precision)
                                           : names::streamingEncoderFile(o.precision, o.config.contextSuffix());
        save(b, folder / file);
    }
    {
        OnnxModelBuilder b;
        b.input("targets", TensorType::int32, {1, 1})
            .input("target_length", TensorType::int32, {1})
            .input("h_in", TensorType::float32, {L, 1, H})
            .input("c_in", TensorType::float32, {L, 1, H})
            .constant("one", {1}, {1.0f})
            .constant("two", {1}, {2.0f})
            .constantInt64("cellShape", {3}, {1, 1, 1})
            .constantInt64("starts", {3}, {0, 0, 0})
            .constantInt64("ends", {3}, {1, 1, 1})
            .constantInt64("axes", {3}, {0, 1, 2})
            .node("Add", {"h_in", "one"}, {o.withDecoderState ? "h_out" : "h_unused"})
            .node("Slice", {o.withDecoderState ? "h_out" : "h_unused", "starts", "ends", "axes"}, {"count"})
            .node("Slice", {"h_in", "starts", "ends", "axes"}, {"consumed"})
            .node("Cast", {"targets"}, {"targetF"}, {{"to", castFloat}})
            .node("Reshape", {"targetF", "cellShape"}, {"last"});
        // The state check: h counts the steps in every element and c holds twice that (when the
        // model hands its state on), the target length is 1, and, when tokens are keyed by
        // emissions, the token fed is the one the last emission gave.
        std::vector<std::string> faults;
        standin::differs(b, "h_in", "consumed", "hUniformFault");
        faults.push_back("hUniformFault");
        if (o.withDecoderState) {
            b.node("Mul", {"h_in", "two"}, {"twiceH"}).node("Add", {"c_in", "two"}, {"c_out"});
            standin::differs(b, "c_in", "twiceH", "cFault");
            faults.push_back("cFault");
        } else {
            b.node("Identity", {"c_in"}, {"c_out"});
        }
        standin::asFloat(b, "target_length", "lengthF");
        standin::differs(b, "lengthF", "one", "lengthFault");
        faults.push_back("lengthFault");
        if (o.transitions.empty()) {
            std::vector<float> fed{static_cast<float>(blank)};
            for (const auto& e : o.emissions) fed.push_back(static_cast<float>(e.token));
            standin::tableAt(b, fed, "consumed", "expectedToken");
            standin::differs(b, "last", "expectedToken", "tokenFault");
            faults.push_back("tokenFault");
        }
        standin::anyOf(b, faults, "stateFault");
        standin::shiftByFault(b, "count", "stateFault", "countShown");
        b.node("Concat", {"countShown", "last"}, {"decoder"}, {{"axis", std::int64_t{1}}})
            .output("decoder", TensorType::float32, {1, 2, 1})
            .output(o.withDecoderState ? "h_out" : "h_unused", TensorType::float32, {L, 1, H})
            .output("c_out", TensorType::float32, {L, 1, H});
        save(b, folder / names::decoderFile);
    }
    {
        const Table table = buildTable(o, blank);
        std::vector<float> ids;
        for (int i = 0; i <= blank; ++i) ids.push_back(static_cast<float>(i));
        OnnxModelBuilder b;
        b.input("encoder_step", TensorType::float32, {1, D, 1})
            .input("decoder_step", TensorType::float32, {1, 2, 1})
            .constant("tokens", {static_cast<std::int64_t>(table.tokens.size())}, table.tokens)
            .constant("probs", {static_cast<std::int64_t>(table.probs.size())}, table.probs)
            .constant("keys", {1}, {static_cast<float>(table.keys)})
            .constant("lastKey", {1}, {static_cast<float>(table.keys - 1)})
            .constant("lastIndex", {1}, {static_cast<float>(table.tokens.size() - 1)})
            .constant("one", {1}, {1.0f})
            .constant("ids", {blank + 1}, ids);
        // A frame whose channels are not (i + 1) x its number, or a count from a faulty state,
        // moves the lookup past the script.
        addSlice(b, "encoder_step", "frameSeen", 1, 0);
        standin::addCheckedEncoderStep(b, "encoder_step", static_cast<int>(D), "frameChecked", "stepFault");
        addSlice(b, "decoder_step", "countSeen", 1, 0);
        b.constant("countLimit", {1}, {standin::kFaultShift / 2})
            .node("Greater", {"countSeen", "countLimit"}, {"countHighB"})
            .node("Cast", {"countHighB"}, {"countFault"}, {{"to", castFloat}});
        standin::anyOf(b, {"stepFault", "countFault"}, "jointFault");
        standin::shiftByFault(b, "frameSeen", "jointFault", "frame");
        if (o.transitions.empty()) {
            addSlice(b, "decoder_step", "countPlusOne", 1, 0);
            b.node("Sub", {"countPlusOne", "one"}, {"rawKey"});
        } else {
            addSlice(b, "decoder_step", "rawKey", 1, 1);
        }
        b.node("Min", {"rawKey", "lastKey"}, {"key"})
            .node("Mul", {"frame", "keys"}, {"rowStart"})
            .node("Add", {"rowStart", "key"}, {"rawIndex"})
            .node("Min", {"rawIndex", "lastIndex"}, {"index"})
            .node("Cast", {"index"}, {"index64"}, {{"to", castInt64}})
            .node("Gather", {"tokens", "index64"}, {"tokenF"})
            .node("Gather", {"probs", "index64"}, {o.withTokenProb ? "token_prob" : "prob_unused"})
            // An id beyond the blank fails here, as a broken model would.
            .node("Cast", {"tokenF"}, {"token64"}, {{"to", castInt64}})
            .node("Gather", {"ids", "token64"}, {"checkedF"})
            .node("Cast", {"checkedF"}, {"token_id"}, {{"to", castInt32}})
            .output("token_id", TensorType::int32, {1, 1, 1})
            .output(o.withTokenProb ? "token_prob" : "prob_unused", TensorType::float32, {1, 1, 1});
        save(b, folder / names::jointDecisionFile);
    }
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, piece] : o.vocabulary.empty() ? sampleStreamingVocabulary() : o.vocabulary)
        j[std::to_string(id)] = piece;
    std::ofstream(folder / names::vocab) << j.dump();
    // The published repository carries its geometry beside the models; the recognisers do not read it.
    const nlohmann::json metadata = {{"sample_rate", o.config.sampleRate}, {"frame_samples", o.config.frameSamples},
                                     {"mel_features", o.config.melFeatures}, {"blank_idx", o.config.blankIdx}};
    std::ofstream(folder / names::metadata) << metadata.dump();
}

}  // namespace ostrel::testing
