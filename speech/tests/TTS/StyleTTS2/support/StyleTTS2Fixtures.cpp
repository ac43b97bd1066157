#include "speech/tests/TTS/StyleTTS2/support/StyleTTS2Fixtures.hpp"

#include <cmath>
#include <fstream>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "speech/tests/TTS/G2P/support/G2PFixtures.hpp"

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

void bert(const fs::path& bundle) {
    OnnxModelBuilder b;
    b.input("tokens", TensorType::int32, {1, -1})
        .input("attention_mask", TensorType::int32, {1, -1})
        .node("Cast", {"tokens"}, {"f"}, {{"to", std::int64_t(1)}})
        .node("Cast", {"attention_mask"}, {"m"}, {{"to", std::int64_t(1)}})
        .constant("hundred", {1}, {100.0f})
        .node("Mul", {"m", "hundred"}, {"m100"})
        .node("Add", {"f", "m100"}, {"shifted"})
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .node("Unsqueeze", {"f", "one"}, {"c0"})
        .node("Unsqueeze", {"shifted", "one"}, {"c1"})
        .node("Concat", {"c0", "c1"}, {"d_en"}, {{"axis", std::int64_t(1)}})
        .node("Unsqueeze", {"f", "two"}, {"bert_dur"})
        .output("d_en", TensorType::float32, {1, 2, -1})
        .output("bert_dur", TensorType::float32, {1, -1, 1});
    save(b, bundle);
}

void sampler(const fs::path& bundle) {
    OnnxModelBuilder b;
    b.input("noise_init", TensorType::float32, {1, 1, 256})
        .input("noises_aux", TensorType::float32, {4, 1, 1, 256})
        .input("embedding", TensorType::float32, {1, -1, -1})
        .input("features", TensorType::float32, {1, 256})
        .constantInt64("shape", {2}, {1, 256})
        .node("Reshape", {"noise_init", "shape"}, {"s_pred"})
        .output("s_pred", TensorType::float32, {1, 256});
    save(b, bundle);
}

}  // namespace

void writeStyleTTS2Models(const fs::path& folder, const StyleTTS2ModelOptions& options) {
    {
        OnnxModelBuilder b;
        b.input("tokens", TensorType::int32, {1, -1})
            .input("input_lengths", TensorType::int32, {1})
            .input("text_mask", TensorType::float32, {1, -1})
            .node("Cast", {"tokens"}, {"f"}, {{"to", std::int64_t(1)}})
            .constant("ten", {1}, {10.0f})
            .constant("twenty", {1}, {20.0f})
            .node("Mul", {"f", "ten"}, {"f10"})
            .node("Add", {"f10", "text_mask"}, {"f10m"})
            .node("Mul", {"f", "twenty"}, {"f20"})
            .constantInt64("one", {1}, {1})
            .node("Unsqueeze", {"f10m", "one"}, {"c0"})
            .node("Unsqueeze", {"f20", "one"}, {"c1"})
            .node("Concat", {"c0", "c1"}, {"t_en"}, {{"axis", std::int64_t(1)}})
            .output("t_en", TensorType::float32, {1, 2, -1});
        save(b, folder / "text_encoder_fp16.mlmodelc");
    }
    for (const char* name : {"bert_fp16.mlmodelc", "bert_fp16_t64.mlmodelc", "bert_fp16_t128.mlmodelc",
                             "bert_fp16_t256.mlmodelc"})
        bert(folder / name);
    for (const char* name : {"fused_diffusion_sampler_fp16.mlmodelc", "fused_diffusion_sampler_fp16_t64.mlmodelc",
                             "fused_diffusion_sampler_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t256.mlmodelc"})
        sampler(folder / name);
    {
        std::vector<float> ramp(256);
        for (int i = 0; i < 256; ++i) ramp[std::size_t(i)] = 1.0f + 0.001f * float(i);
        OnnxModelBuilder b;
        b.input("mel", TensorType::float32, {1, 1, 80, -1})
            .node("ReduceMean", {"mel"}, {"m"}, {{"axes", std::vector<std::int64_t>{1, 2, 3}}, {"keepdims", std::int64_t(1)}})
            .constantInt64("shape", {2}, {1, 1})
            .node("Reshape", {"m", "shape"}, {"m2"})
            .constant("ramp", {1, 256}, ramp)
            .node("Add", {"m2", "ramp"}, {"ref_s"})
            .output("ref_s", TensorType::float32, {1, 256});
        save(b, folder / "ref_encoder_fp16.mlmodelc");
    }
    {
        std::vector<float> offsets(8);
        for (int j = 0; j < 8; ++j) offsets[std::size_t(j)] = float(j) + 0.5f;
        OnnxModelBuilder b;
        b.input("d_en", TensorType::float32, {1, -1, -1})
            .input("s", TensorType::float32, {1, 128})
            .input("text_mask", TensorType::float32, {1, -1})
            .node("Transpose", {"d_en"}, {"d"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
            .constantInt64("start", {1}, {0})
            .constantInt64("end", {1}, {1})
            .constantInt64("axis", {1}, {2})
            .node("Slice", {"d", "start", "end", "axis"}, {"first"})
            .constant("offsets", {1, 1, 8}, offsets)
            .constant("scale", {1}, {100.0f})
            .node("Sub", {"first", "offsets"}, {"centred"})
            .node("Mul", {"centred", "scale"}, {"logits"})
            .output("logits", TensorType::float32, {1, -1, 8})
            .output("d", TensorType::float32, {1, -1, -1});
        save(b, folder / "duration_predictor_fp16.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("en", TensorType::float32, {1, -1, -1})
            .input("s", TensorType::float32, {1, 128})
            .constantInt64("one", {1}, {1})
            .constant("half", {1}, {0.5f})
            .node("ReduceSum", {"en", "one"}, {"F0_pred"}, {{"keepdims", std::int64_t(0)}})
            .constant("three", {1}, {3.0f})
            .node("Mul", {"F0_pred", "half"}, {"N_pred"})
            .node("Mul", {"F0_pred", "three"}, {"har"})
            .node("Unsqueeze", {"har", "one"}, {"har_source"})
            .output("har_source", TensorType::float32, {1, 1, -1})
            .output("N_pred", TensorType::float32, {1, -1})
            .output("F0_pred", TensorType::float32, {1, -1});
        save(b, folder / "fused_f0n_har_source.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("asr", TensorType::float32, {1, -1, -1})
            .input("f0_pred", TensorType::float32, {1, -1})
            .input("n_pred", TensorType::float32, {1, -1})
            .input("ref", TensorType::float32, {1, 128})
            .node("Concat", {"f0_pred", "n_pred"}, {"joined"}, {{"axis", std::int64_t(1)}})
            .constantInt64("one", {1}, {1})
            .node("Unsqueeze", {"joined", "one"}, {"row"})
            .constantInt64("repeats", {3}, {1, 512, 1})
            .node("Tile", {"row", "repeats"}, {"x_pre"})
            .output("x_pre", TensorType::float32, {1, 512, -1});
        save(b, folder / "decoder_pre_fp16.mlmodelc");
    }
    {
        OnnxModelBuilder b;
        b.input("x_pre", TensorType::float32, {1, 512, -1})
            .input("ref", TensorType::float32, {1, 128})
            .input("har_source", TensorType::float32, {1, 1, -1});
        if (options.fixedSamples) {
            b.node("ReduceMean", {"x_pre"}, {"m"}, {{"keepdims", std::int64_t(0)}})
                .constant("zero", {1}, {0.0f})
                .node("Mul", {"m", "zero"}, {"z"})
                .constant("samples", {1, *options.fixedSamples}, std::vector<float>(std::size_t(*options.fixedSamples), 0.0f))
                .node("Add", {"samples", "z"}, {"computed"});
        } else {
            b.node("ReduceMean", {"x_pre"}, {"m"}, {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t(0)}})
                .constant("gain", {1}, {0.001f})
                .node("Mul", {"m", "gain"}, {"w"})
                .constantInt64("repeats", {2}, {1, 150})
                .node("Tile", {"w", "repeats"}, {"computed"});
        }
        b.output("waveform", lieAboutAudio(b, "computed", "waveform", options.audioLie), {1, -1});
        save(b, folder / "decoder_upsample_fp16.mlmodelc");
    }
}

const char* const kStyleTTS2LexiconJson = R"({
  "lower": {"hello": ["h", "ə", "l", "O"], "world": ["w", "ɜ", "l", "d"], "say": ["s", "A"]},
  "caseSensitive": {"A": ["A"], "B": ["b", "i"], "I": ["I"]}
})";

void writeKokoroAssets(const fs::path& folder) {
    writeEnglishG2PModels(folder, {4, 5}, 2);
    writeFile(folder / "G2PEncoder.mlmodelc" / "coremldata.bin", "compiled");
    writeFile(folder / "G2PDecoder.mlmodelc" / "coremldata.bin", "compiled");
    writeFile(folder / "g2p_vocab.json",
              R"({"grapheme_to_id": {"a": 4, "b": 5}, "id_to_phoneme": {"4": "h", "5": "ə"}})");
    writeFile(folder / "us_lexicon_cache.json", kStyleTTS2LexiconJson);
}

void writeReferenceWav(const fs::path& file, double seconds, int sampleRate) {
    std::vector<float> samples(std::size_t(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2.0 * 3.141592653589793 * 220.0 * double(i) / sampleRate));
    const auto bytes = AudioWAV::data(samples, sampleRate, false);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace ostrel::testing
