#include "Diarizer/support/ScriptedLSEEND.hpp"

#include <nlohmann/json.hpp>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

LSEENDMetadata scriptedLSEENDMetadata() {
    LSEENDMetadata m;
    m.chunkSize = 5;
    m.frameDurationSeconds = 0.1f;
    m.maxSpeakers = 4;
    m.sampleRate = 16000;
    m.maxNspks = 6;
    m.hopLength = 160;
    m.winLength = 400;
    m.nMels = 23;
    m.contextSize = 7;
    m.subsampling = 10;
    m.convDelay = 2;
    m.nUnits = 8;
    m.nHeads = 2;
    m.encNLayers = 2;
    m.decNLayers = 1;
    m.convKernelSize = 3;
    return m;
}

std::string snakeCaseMetadataJSON(const LSEENDMetadata& m) {
    nlohmann::ordered_json j;
    j["chunk_size"] = m.chunkSize;
    j["frame_duration_seconds"] = m.frameDurationSeconds;
    j["max_speakers"] = m.maxSpeakers;
    j["sample_rate"] = m.sampleRate;
    j["max_nspks"] = m.maxNspks;
    j["hop_length"] = m.hopLength;
    j["win_length"] = m.winLength;
    j["n_mels"] = m.nMels;
    j["context_size"] = m.contextSize;
    j["subsampling"] = m.subsampling;
    j["conv_delay"] = m.convDelay;
    j["n_units"] = m.nUnits;
    j["n_heads"] = m.nHeads;
    j["enc_n_layers"] = m.encNLayers;
    j["dec_n_layers"] = m.decNLayers;
    j["conv_kernel_size"] = m.convKernelSize;
    j["unused_extra"] = "ignored";
    return j.dump();
}

std::filesystem::path writeScriptedLSEEND(const std::filesystem::path& folder, const ScriptedLSEENDOptions& o) {
    const auto& m = o.metadata;
    const std::int64_t hd = m.headDim();
    struct StateSpec {
        const char* in;
        const char* out;
        std::vector<std::int64_t> shape;
    };
    const std::vector<StateSpec> states = {
        {"enc_kv", "enc_kv_new", {m.encNLayers, 1, m.nHeads, hd, hd}},
        {"enc_scale", "enc_scale_new", {m.encNLayers, 1}},
        {"enc_conv_cache", "enc_conv_cache_new", {m.encNLayers, 1, m.convKernelSize, m.nUnits}},
        {"cnn_window", "cnn_window_new", {1, m.nUnits, 2 * m.convDelay}},
        {"dec_kv", "dec_kv_new", {m.decNLayers, m.maxNspks, m.nHeads, hd, hd}},
        {"dec_scale", "dec_scale_new", {m.decNLayers, 1}},
    };
    OnnxModelBuilder b;
    b.input("features", TensorType::float32, {1, m.melFrames(), m.nMels});
    for (const auto& s : states) b.input(s.in, TensorType::float32, s.shape);
    b.input("valid_mask", TensorType::float32, {m.chunkSize});
    b.constant("one", {1}, {1.0f});
    // The convolution window is the delay line (when it can hold the speakers); the other
    // states count steps.
    const bool delayLine = m.convDelay > 0 && m.maxSpeakers <= m.nUnits;
    for (const auto& s : states) {
        if (!(delayLine && std::string(s.in) == "cnn_window")) b.node("Add", {s.in, "one"}, {s.out});
        b.output(s.out, TensorType::float32, s.shape);
    }
    std::vector<std::int64_t> centres;
    for (std::int64_t i = 0; i < m.chunkSize; ++i) centres.push_back(m.contextSize + i * m.subsampling);
    b.constantInt64("centres", {m.chunkSize}, centres)
        .constantInt64("lowStart", {1}, {0})
        .constantInt64("lowEnd", {1}, {8})
        .constantInt64("highStart", {1}, {15})
        .constantInt64("highEnd", {1}, {23})
        .constantInt64("bandAxis", {1}, {2})
        .constant("gain", {1}, {2.0f})
        .constant("bias", {1}, {3.0f})
        .constant("quiet", {1, m.chunkSize, m.maxSpeakers - 2},
                  std::vector<float>(static_cast<std::size_t>(m.chunkSize * (m.maxSpeakers - 2)), 0.0f))
        .node("Gather", {"features", "centres"}, {"frames"}, {{"axis", std::int64_t{1}}})
        .node("Slice", {"frames", "lowStart", "lowEnd", "bandAxis"}, {"lowBands"})
        .node("Slice", {"frames", "highStart", "highEnd", "bandAxis"}, {"highBands"})
        .node("ReduceMax", {"lowBands"}, {"low"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{1}}})
        .node("ReduceMax", {"highBands"}, {"high"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{1}}})
        // Only rises above the running mean count, not the dip after a tone ends.
        .node("Relu", {"low"}, {"lowRise"})
        .node("Relu", {"high"}, {"highRise"})
        .node("Sub", {"lowRise", "highRise"}, {"lowOverHigh"})
        .node("Sub", {"highRise", "lowRise"}, {"highOverLow"})
        .node("Mul", {"lowOverHigh", "gain"}, {"a0"})
        .node("Mul", {"highOverLow", "gain"}, {"a1"})
        .node("Sub", {"a0", "bias"}, {"b0"})
        .node("Sub", {"a1", "bias"}, {"b1"})
        .node("Sigmoid", {"b0"}, {"p0"})
        .node("Sigmoid", {"b1"}, {"p1"})
        .node("Concat", {"p0", "p1", "quiet"}, {"probsNow"}, {{"axis", std::int64_t{2}}});
    if (delayLine) {
        // Output frame i of a step describes chunk frame i - convDelay: the last convDelay frames
        // wait in cnn_window (speaker k of held frame j at [0, k, j]) for the next step.
        const std::int64_t c = m.chunkSize, d = m.convDelay, S = m.maxSpeakers;
        b.constantInt64("heldStarts", {2}, {0, 0})
            .constantInt64("heldEnds", {2}, {S, d})
            .constantInt64("heldAxes", {2}, {1, 2})
            .constantInt64("frameAxis", {1}, {1})
            .constantInt64("outStart", {1}, {0})
            .constantInt64("outEnd", {1}, {c})
            .constantInt64("keepEnd", {1}, {c + d})
            .constantInt64("heldPads", {6}, {0, 0, 0, 0, m.nUnits - S, 2 * d - d})
            .node("Slice", {"cnn_window", "heldStarts", "heldEnds", "heldAxes"}, {"heldBySpeaker"})
            .node("Transpose", {"heldBySpeaker"}, {"held"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
            .node("Concat", {"held", "probsNow"}, {"sequence"}, {{"axis", std::int64_t{1}}})
            .node("Slice", {"sequence", "outStart", "outEnd", "frameAxis"}, {"probsRaw"})
            .node("Slice", {"sequence", "outEnd", "keepEnd", "frameAxis"}, {"nextHeld"})
            .node("Transpose", {"nextHeld"}, {"nextHeldBySpeaker"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
            .node("Pad", {"nextHeldBySpeaker", "heldPads"}, {"cnn_window_new"});
    } else {
        b.node("Identity", {"probsNow"}, {"probsRaw"});
    }
    if (o.failAfterSteps) {
        // enc_scale counts the steps seen; beyond the limit a reshape to two elements fails.
        b.constant("limit", {1}, {static_cast<float>(*o.failAfterSteps)})
            .constantInt64("oneInt", {1}, {1})
            .constant("probe", {1}, {0.0f})
            .constantInt64("flat", {1}, {-1})
            .node("Reshape", {"enc_scale", "flat"}, {"scaleFlat"})
            .node("ReduceMax", {"scaleFlat"}, {"stepsSeen"}, {{"keepdims", std::int64_t{1}}})
            .node("GreaterOrEqual", {"stepsSeen", "limit"}, {"over"})
            .node("Cast", {"over"}, {"overCount"}, {{"to", std::int64_t{7}}})
            .node("Add", {"overCount", "oneInt"}, {"trapShape"})
            .node("Reshape", {"probe", "trapShape"}, {"trapped"})
            .node("ReduceSum", {"trapped"}, {"trapZero"}, {{"keepdims", std::int64_t{1}}})
            .node("Add", {"probsRaw", "trapZero"}, {"probs"});
    } else {
        b.node("Identity", {"probsRaw"}, {"probs"});
    }
    b.output("probs", TensorType::float32, {1, m.chunkSize, m.maxSpeakers});
    const auto& described = o.configOverride ? *o.configOverride : m;
    if (o.writeConfig) b.metadata("config", o.snakeCaseKeys ? snakeCaseMetadataJSON(described) : described.toJSON());
    return b.saveModelFolder(folder);
}

}  // namespace ostrel::testing
