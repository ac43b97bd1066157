#include "speech/tests/TTS/Supertonic3/support/Supertonic3Fixtures.hpp"

#include <fstream>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "TTS/Shared/support/AudioLies.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void save(const OnnxModelBuilder& b, const fs::path& bundle) {
    b.saveModelFolder(bundle);
    writeFile(bundle / "coremldata.bin", "compiled");
}

// "idsOff": the number of nonzero text ids less the number of mask places set, 0 when the ids fill
// exactly the masked places (the fixture indexer gives no text scalar the id 0, padding is 0).
void textOffsets(OnnxModelBuilder& b) {
    b.node("Cast", {"text_ids"}, {"idsFloat"}, {{"to", std::int64_t(1)}})
        .node("Abs", {"idsFloat"}, {"idsAbs"})
        .node("Sign", {"idsAbs"}, {"idsLive"})
        .node("ReduceSum", {"idsLive"}, {"liveIds"}, {{"keepdims", std::int64_t(0)}})
        .node("ReduceSum", {"text_mask"}, {"textMaskSum"}, {{"keepdims", std::int64_t(0)}})
        .node("Sub", {"liveIds", "textMaskSum"}, {"idsOff"});
}

void estimator(const fs::path& bundle) {
    OnnxModelBuilder b;
    b.input("noisy_latent", TensorType::float32, {1, 144, -1})
        .input("text_emb", TensorType::float32, {1, 1, 128})
        .input("style_ttl", TensorType::float32, {1, 50, 256})
        .input("latent_mask", TensorType::float32, {1, 1, -1})
        .input("text_mask", TensorType::float32, {1, 1, 128})
        .input("current_step", TensorType::float32, {1})
        .input("total_step", TensorType::float32, {1})
        .constant("one", {1}, {1.0f})
        .constant("two", {1}, {2.0f})
        .constant("voiceValue", {1}, {0.1f})
        .constant("ten", {1}, {10.0f})
        .node("Add", {"current_step", "one"}, {"stepNumber"})
        .node("Div", {"stepNumber", "total_step"}, {"increment0"})
        // 0 when the style is a fixture voice (0.1 everywhere) and text_emb is 2 x text_mask
        .node("ReduceMax", {"style_ttl"}, {"styleMax"}, {{"keepdims", std::int64_t(0)}})
        .node("Sub", {"styleMax", "voiceValue"}, {"styleOff0"})
        .node("Mul", {"styleOff0", "ten"}, {"styleOff"})
        .node("ReduceSum", {"text_emb"}, {"embSum"}, {{"keepdims", std::int64_t(0)}})
        .node("ReduceSum", {"text_mask"}, {"maskSum"}, {{"keepdims", std::int64_t(0)}})
        .node("Mul", {"maskSum", "two"}, {"maskSum2"})
        .node("Sub", {"embSum", "maskSum2"}, {"textOff"})
        .node("Add", {"increment0", "styleOff"}, {"increment1"})
        .node("Add", {"increment1", "textOff"}, {"increment2"})
        // 0 when latent_mask marks exactly the frames that carry a latent (the padding of a bucket
        // holds zeros): the mask's sum less the number of frames with a nonzero value
        .node("Abs", {"noisy_latent"}, {"absLatent"})
        .node("ReduceMax", {"absLatent"}, {"frameMax"},
              {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t(0)}})
        .node("Sign", {"frameMax"}, {"frameLive"})
        .node("ReduceSum", {"frameLive"}, {"liveFrames"}, {{"keepdims", std::int64_t(0)}})
        .node("ReduceSum", {"latent_mask"}, {"latentMaskSum"}, {{"keepdims", std::int64_t(0)}})
        .node("Sub", {"latentMaskSum", "liveFrames"}, {"maskOff"})
        .node("Add", {"increment2", "maskOff"}, {"increment"})
        .node("Add", {"noisy_latent", "increment"}, {"moved"})
        .node("Mul", {"moved", "latent_mask"}, {"denoised_latent"})
        .output("denoised_latent", TensorType::float32, {1, 144, -1});
    save(b, bundle);
}

std::string rows(int n, int width, float v) {
    std::string s = "[";
    for (int r = 0; r < n; ++r) {
        s += r ? ",[" : "[";
        for (int c = 0; c < width; ++c) s += (c ? "," : "") + std::to_string(v);
        s += "]";
    }
    return s + "]";
}

}  // namespace

void writeVoiceStyle(const fs::path& file, int dpTokens) {
    writeFile(file, "{\"style_ttl\":{\"data\":[" + rows(50, 256, 0.1f) +
                        "],\"dims\":[1,50,256],\"type\":\"float32\"},\"style_dp\":{\"data\":[" + rows(dpTokens, 16, 0.2f) +
                        "],\"dims\":[1," + std::to_string(dpTokens) + ",16],\"type\":\"float32\"}}");
}

void writeSupertonic3Repo(const fs::path& folder, const Supertonic3ModelOptions& o) {
    {
        OnnxModelBuilder b;
        b.input("text_ids", TensorType::int32, {1, 128})
            .input("text_mask", TensorType::float32, {1, 1, 128})
            .input("style_dp", TensorType::float32, {1, 8, 16})
            .constant("seconds", {1}, {o.seconds})
            .constant("voiceValue", {1}, {0.2f})
            .constant("ten", {1}, {10.0f});
        // seconds, moved when the ids and the mask disagree or the style is not a fixture voice's
        textOffsets(b);
        b.node("ReduceMax", {"style_dp"}, {"styleMax"}, {{"keepdims", std::int64_t(0)}})
            .node("Sub", {"styleMax", "voiceValue"}, {"styleOff0"})
            .node("Mul", {"styleOff0", "ten"}, {"styleOff"})
            .node("Add", {"seconds", "idsOff"}, {"moved"})
            .node("Add", {"moved", "styleOff"}, {o.noDuration ? "oneDuration" : "duration"});
        if (o.noDuration)
            b.constantInt64("noneStart", {1}, {0})
                .constantInt64("noneAxis", {1}, {0})
                .node("Slice", {"oneDuration", "noneStart", "noneStart", "noneAxis"}, {"duration"});
        b.output("duration", TensorType::float32, {o.noDuration ? -1 : 1});
        save(b, folder / "DurationPredictor.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("text_ids", TensorType::int32, {1, 128})
            .input("text_mask", TensorType::float32, {1, 1, 128})
            .input("style_ttl", TensorType::float32, {1, 50, 256})
            .constant("two", {1}, {2.0f})
            .constant("voiceValue", {1}, {0.1f})
            .constant("ten", {1}, {10.0f});
        // 2 x text_mask, moved when the ids and the mask disagree or the style is not a fixture voice's
        textOffsets(b);
        b.node("ReduceMax", {"style_ttl"}, {"styleMax"}, {{"keepdims", std::int64_t(0)}})
            .node("Sub", {"styleMax", "voiceValue"}, {"styleOff0"})
            .node("Mul", {"styleOff0", "ten"}, {"styleOff"})
            .node("Mul", {"text_mask", "two"}, {"emb0"})
            .node("Add", {"emb0", "idsOff"}, {"emb1"})
            .node("Add", {"emb1", "styleOff"}, {"text_emb"})
            .output("text_emb", TensorType::float32, {1, 1, 128});
        save(b, folder / "TextEncoder.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("latent", TensorType::float32, {1, 144, -1})
            .constantInt64("flat", {2}, {1, -1})
            .node("Reshape", {"latent", "flat"}, {"row"})
            .constantInt64("repeats", {2}, {1, o.vocoderRepeat})
            .node("Tile", {"row", "repeats"}, {o.vocoderTail > 0 ? "tiled" : "computed"});
        if (o.vocoderTail > 0)
            b.constant("tail", {1, o.vocoderTail}, std::vector<float>(std::size_t(o.vocoderTail), 0.25f))
                .node("Concat", {"tiled", "tail"}, {"computed"}, {{"axis", std::int64_t(1)}});
        b.output("wav", lieAboutAudio(b, "computed", "wav", o.vocoderLie), {1, -1});
        save(b, folder / "Vocoder.mlmodelc");
    }
    estimator(folder / "VectorEstimator.mlmodelc");
    for (const char* q : {"int8", "int6", "int4"}) {
        estimator(folder / "VectorEstimatorVariants" / (std::string("VectorEstimator_") + q + ".mlmodelc"));
        for (int bucket : {128, 256, 512})
            estimator(folder / "VectorEstimatorVariants" /
                      ("VectorEstimator_L" + std::to_string(bucket) + "_" + q + ".mlmodelc"));
    }
    writeFile(folder / "tts.json", o.ttsJson);
    if (o.writeIndexer) {
        std::string indexer = "[";
        for (int i = 0; i < 0x3000; ++i) indexer += (i ? "," : "") + std::to_string(i);
        writeFile(folder / "unicode_indexer.json", indexer + "]");
    }
    for (const char* v : {"F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"})
        writeVoiceStyle(folder / "voice_styles" / (std::string(v) + ".json"));
}

}  // namespace ostrel::testing
