#include "speech/tests/TTS/Kestril/support/KestrilFixtures.hpp"

#include <cmath>
#include <fstream>
#include <string>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "TTS/Shared/support/AudioLies.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

void save(const OnnxModelBuilder& b, const fs::path& bundle) {
    b.saveModelFolder(bundle);
    std::ofstream(bundle / "coremldata.bin", std::ios::binary) << "compiled";
}

// 1 + step x c for the channels c.
std::vector<float> priorChannelWeights(std::int64_t channels, float step) {
    std::vector<float> w(static_cast<std::size_t>(channels));
    for (std::size_t c = 0; c < w.size(); ++c) w[c] = 1.0f + step * float(c);
    return w;
}

void encoder(const fs::path& bundle, const KestrilModelOptions& o) {
    const std::int64_t C = o.channels;
    OnnxModelBuilder b;
    b.input("tokens", TensorType::int32, {1, 512})
        .input("x_mask", TensorType::float32, {1, 1, 512})
        .constant("ones", {1, C, 1}, priorChannelWeights(C, o.channelStep))
        .constant("mean", {1}, {o.mean})
        .constant("spread", {1}, {o.logSpread})
        .constant("tokenWeight", {1}, {o.tokenWeight})
        .constant("logsTokenWeight", {1}, {o.logsTokenWeight})
        .constant("logwValues", {1, 1, std::int64_t(o.logw.size())}, o.logw)
        .constantInt64("one", {1}, {1})
        // mean + w x token and spread + w' x token at every position, zero where masked out
        .node("Cast", {"tokens"}, {"t"}, {{"to", std::int64_t(1)}})
        .node("Unsqueeze", {"t", "one"}, {"t3"})
        .node("Mul", {"t3", "tokenWeight"}, {"tw"})
        .node("Add", {"tw", "mean"}, {"mt0"})
        // every position also sees the whole input, as attention does: the sums of the mask and the ids
        .constant("maskSumWeight", {1}, {o.maskSumWeight})
        .constant("tokenSumWeight", {1}, {o.tokenSumWeight})
        .node("ReduceSum", {"x_mask"}, {"maskSum"}, {{"keepdims", std::int64_t(1)}})
        .node("ReduceSum", {"t"}, {"tokenSum"}, {{"keepdims", std::int64_t(1)}})
        .node("Mul", {"maskSum", "maskSumWeight"}, {"ms"})
        .node("Mul", {"tokenSum", "tokenSumWeight"}, {"ts"})
        .node("Add", {"mt0", "ms"}, {"mt1"})
        .node("Add", {"mt1", "ts"}, {"mt"})
        .node("Mul", {"mt", "x_mask"}, {"mtm"})
        .node("Mul", {"mtm", "ones"}, {"m_p"})
        .node("Mul", {"t3", "logsTokenWeight"}, {"lw"})
        .node("Add", {"lw", "spread"}, {"ls"})
        .node("Mul", {"ls", "x_mask"}, {"lsm"})
        .node("Mul", {"lsm", "ones"}, {"logs_p"})
        .node("Identity", {"logwValues"}, {"logw"})
        .output("m_p", TensorType::float32, {1, C, 512})
        .output("logs_p", TensorType::float32, {1, C, 512})
        .output("logw", TensorType::float32, {1, 1, std::int64_t(o.logw.size())});
    save(b, bundle / "encoder.mlmodelc");
}

void synthesizer(const fs::path& bundle, int F, const KestrilModelOptions& o) {
    OnnxModelBuilder b;
    b.input("z_p", TensorType::float32, {1, o.channels, F}).input("y_mask", TensorType::float32, {1, 1, F});
    if (o.fixedSamples) {
        b.node("ReduceMean", {"z_p"}, {"m"}, {{"keepdims", std::int64_t(1)}})
            .constant("nothing", {1}, {0.0f})
            .node("Mul", {"m", "nothing"}, {"z"})
            .constantInt64("flat", {2}, {1, 1})
            .node("Reshape", {"z", "flat"}, {"z2"})
            .constant("samples", {1, *o.fixedSamples}, std::vector<float>(std::size_t(*o.fixedSamples), 0.5f))
            .node("Add", {"samples", "z2"}, {"audio"})
            .output("audio", TensorType::float32, {1, *o.fixedSamples});
    } else {
        b.node("ReduceMean", {"z_p"}, {"mz"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t(1)}})
            .node("Mul", {"mz", "y_mask"}, {"m"})
            .constantInt64("three", {1}, {3})
            .node("Unsqueeze", {"m", "three"}, {"m4"})
            .constantInt64("repeats", {4}, {1, 1, 1, 256})
            .node("Tile", {"m4", "repeats"}, {"tiled"})
            .constantInt64("flat", {2}, {1, -1})
            .node("Reshape", {"tiled", "flat"}, {"wave"})
            .constant("gain", {1}, {o.gain})
            .node("Mul", {"wave", "gain"}, {"gwave"})
            .node("ReduceSum", {"y_mask"}, {"ySum"}, {{"keepdims", std::int64_t(0)}})
            .constant("yMaskSumWeight", {1}, {o.yMaskSumWeight})
            .node("Mul", {"ySum", "yMaskSumWeight"}, {"yTerm"})
            .node("Add", {"gwave", "yTerm"}, {"fwave"});
        const auto type = lieAboutAudio(b, "fwave", "audio", o.audioLie);
        b.output("audio", type, {1, o.audioLie == AudioLie::none ? std::int64_t(F) * 256 : -1});
    }
    save(b, bundle / ("synthesizer_f" + std::to_string(F) + ".mlmodelc"));
}

}  // namespace

void writeKestrilModels(const fs::path& folder, const KestrilModelOptions& options) {
    encoder(folder, options);
    for (int F : {256, 384, 512, 640, 768, 896, 1024, 2048}) synthesizer(folder, F, options);
}

float logDuration(int k) { return std::log(float(k) - 0.5f); }

}  // namespace ostrel::testing
