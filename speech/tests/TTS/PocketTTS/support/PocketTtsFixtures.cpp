#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"

#include <cstring>
#include <fstream>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::testing {

namespace fs = std::filesystem;
using platform::ml::testing::Attribute;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {
std::string varint(std::uint64_t v) {
    std::string out;
    do {
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        out.push_back(static_cast<char>(b));
    } while (v);
    return out;
}

const std::vector<std::int64_t> kCache = {2, 1, 512, 16, 64};

void markCompiled(const fs::path& folder) { writeBytes(folder / "coremldata.bin", "x"); }
}  // namespace

std::string sentencePieceModel(const std::vector<std::pair<std::string, float>>& pieces) {
    std::string out;
    for (const auto& [text, score] : pieces) {
        std::string entry = "\x0A" + varint(text.size()) + text;
        entry += '\x15';
        char bytes[4];
        std::memcpy(bytes, &score, 4);
        entry.append(bytes, 4);
        out += "\x0A" + varint(entry.size()) + entry;
    }
    return out;
}

std::vector<std::pair<std::string, float>> characterPieces() {
    std::vector<std::pair<std::string, float>> pieces = {{"<unk>", 0.0f}, {"\u2581", -1.0f}};
    for (char c = '!'; c <= '~'; ++c) pieces.push_back({std::string(1, c), -1.0f});
    return pieces;
}

std::string floatBytes(const std::vector<float>& values) {
    std::string s(values.size() * 4, '\0');
    if (!values.empty()) std::memcpy(s.data(), values.data(), s.size());
    return s;
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string safetensorsImage(const std::string& header, const std::string& data) {
    std::string out(8, '\0');
    const std::uint64_t h = header.size();
    std::memcpy(out.data(), &h, 8);
    return out + header + data;
}

std::string voiceSafetensors(int layers, int seqLen, std::int64_t offset) {
    std::string header = "{\"__metadata__\":{\"format\":\"pt\"}";
    std::string data;
    for (int i = 0; i < layers; ++i) {
        const auto count = static_cast<std::size_t>(2 * seqLen * 1024);
        const std::size_t begin = data.size();
        data += floatBytes(std::vector<float>(count, static_cast<float>(i + 1)));
        header += ",\"transformer.layers." + std::to_string(i) + ".self_attn/cache\":{\"dtype\":\"F32\",\"shape\":[2,1," +
                  std::to_string(seqLen) + ",16,64],\"data_offsets\":[" + std::to_string(begin) + "," +
                  std::to_string(data.size()) + "]}";
        const std::size_t ob = data.size();
        data.append(reinterpret_cast<const char*>(&offset), 8);
        header += ",\"transformer.layers." + std::to_string(i) + ".self_attn/offset\":{\"dtype\":\"I64\",\"shape\":[1]," +
                  "\"data_offsets\":[" + std::to_string(ob) + "," + std::to_string(data.size()) + "]}";
    }
    header += "}";
    return safetensorsImage(header, data);
}

void writeCondPrefillModel(const fs::path& folder, int layers, float positionScale) {
    OnnxModelBuilder b;
    b.input("conditioning", TensorType::float32, {1, 256, 1024}).input("valid_len", TensorType::float32, {1});
    b.constant("scale", {1}, {positionScale});
    // Outputs are declared in reverse layer order: discovery must sort them.
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        b.input("cache" + n, TensorType::float32, kCache).input("position" + n, TensorType::float32, {1});
        b.constant("layer" + n, {1}, {static_cast<float>(i + 1)});
        b.node("Add", {"cache" + n, "layer" + n}, {"new_cache_" + std::to_string(2 * i + 1) + "_x"});
        b.node("Mul", {"position" + n, "scale"}, {"scaled" + n});
        b.node("Add", {"scaled" + n, "valid_len"}, {"var_" + std::to_string(7 + 5 * i)});
    }
    for (int i = layers - 1; i >= 0; --i) {
        b.output("new_cache_" + std::to_string(2 * i + 1) + "_x", TensorType::float32, kCache);
        b.output("var_" + std::to_string(7 + 5 * i), TensorType::float32, {1});
    }
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeFlowLMStepModel(const fs::path& folder, int layers, EosScript eos) {
    OnnxModelBuilder b;
    b.input("sequence", TensorType::float32, {1, 1, 32}).input("bos_emb", TensorType::float32, {32});
    b.constant("zeros", {1, 1, 1024}, std::vector<float>(1024, 0.25f));
    b.constant("eos", {1, 1, 1}, {eos == EosScript::always ? 5.0f : -10.0f});
    b.constant("one", {1}, {1.0f});
    b.node("Identity", {"zeros"}, {"transformer_out"});
    b.node("Identity", {"eos"}, {"eos_logit"});
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        b.input("cache" + n, TensorType::float32, kCache).input("position" + n, TensorType::float32, {1});
        b.node("Identity", {"cache" + n}, {"new_cache_" + std::to_string(2 * i + 1) + "_s"});
        b.node("Add", {"position" + n, "one"}, {"pos_out_" + n});
        b.output("new_cache_" + std::to_string(2 * i + 1) + "_s", TensorType::float32, kCache);
        b.output("pos_out_" + n, TensorType::float32, {1});
    }
    b.output("transformer_out", TensorType::float32, {1, 1, 1024}).output("eos_logit", TensorType::float32, {1, 1, 1});
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeCondStepModel(const fs::path& folder, int layers) {
    OnnxModelBuilder b;
    b.input("conditioning", TensorType::float32, {1, 1, 1024});
    b.constant("one", {1}, {1.0f});
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        b.input("cache" + n, TensorType::float32, kCache).input("position" + n, TensorType::float32, {1});
        b.node("Identity", {"cache" + n}, {"new_cache_" + std::to_string(2 * i + 1) + "_c"});
        b.node("Add", {"position" + n, "one"}, {"pos_" + n});
        b.output("new_cache_" + std::to_string(2 * i + 1) + "_c", TensorType::float32, kCache);
        b.output("pos_" + n, TensorType::float32, {1});
    }
    b.saveModelFolder(folder);
    markCompiled(folder);
}

namespace {
void splitCaches(OnnxModelBuilder& b, int layers, const std::string& step) {
    const std::vector<std::int64_t> half = {1, 512, 16, 64};
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        b.input("k_cache" + n, TensorType::float32, half)
            .input("v_cache" + n, TensorType::float32, half)
            .input("position" + n, TensorType::float32, {1});
        b.node("Identity", {"k_cache" + n}, {"new_k_cache" + n});
        b.node("Identity", {"v_cache" + n}, {"new_v_cache" + n});
        b.node("Add", {"position" + n, step}, {"new_position" + n});
        b.output("new_k_cache" + n, TensorType::float32, half)
            .output("new_v_cache" + n, TensorType::float32, half)
            .output("new_position" + n, TensorType::float32, {1});
    }
}
}  // namespace

void writeAneCondPrefillModel(const fs::path& folder, int layers) {
    OnnxModelBuilder b;
    b.input("conditioning", TensorType::float32, {1, 256, 1024}).input("valid_len", TensorType::float32, {1});
    splitCaches(b, layers, "valid_len");
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeAneFlowLMStepModel(const fs::path& folder, int layers, EosScript eos) {
    OnnxModelBuilder b;
    // No bos_emb input: the first step's sequence is the BOS latent itself.
    b.input("sequence", TensorType::float32, {1, 1, 32});
    b.constant("one", {1}, {1.0f});
    b.constant("eos", {1, 1, 1}, {eos == EosScript::always ? 5.0f : -10.0f});
    b.constant("zeros", {1, 1, 992}, std::vector<float>(992, 0.0f));
    b.node("Concat", {"sequence", "zeros"}, {"transformer_out"}, {Attribute{"axis", std::int64_t{2}}});
    b.node("Identity", {"eos"}, {"is_eos"});
    b.output("transformer_out", TensorType::float32, {1, 1, 1024}).output("is_eos", TensorType::float32, {1, 1, 1});
    splitCaches(b, layers, "one");
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeFlowDecoderModel(const fs::path& folder, bool broken) {
    OnnxModelBuilder b;
    b.input("transformer_out", TensorType::float32, {1, 1024}).input("latent_init", TensorType::float32, {1, 32});
    if (broken) {
        b.constantInt64("starts", {1}, {0}).constantInt64("ends", {1}, {16}).constantInt64("axes", {1}, {1});
        b.node("Slice", {"latent_init", "starts", "ends", "axes"}, {"latent_final"});
        b.output("latent_final", TensorType::float32, {1, 16});
    } else {
        b.node("Identity", {"latent_init"}, {"latent_final"});
        b.output("latent_final", TensorType::float32, {1, 32});
    }
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeMimiDecoderModel(const fs::path& folder, bool float16Audio) {
    OnnxModelBuilder b;
    b.input("latent", TensorType::float32, {1, 32}).input("upsample_partial", TensorType::float32, {1, 4});
    b.constantInt64("repeats", {2}, {1, 60});
    b.constantInt64("audio_shape", {3}, {1, 1, 1920});
    b.constant("one", {1}, {1.0f});
    b.node("Tile", {"latent", "repeats"}, {"tiled"});
    b.node("ReduceSum", {"upsample_partial"}, {"state_sum"}, {Attribute{"keepdims", std::int64_t{1}}});
    b.node("Add", {"tiled", "state_sum"}, {"summed"});
    if (float16Audio) {
        b.node("Reshape", {"summed", "audio_shape"}, {"audio32"});
        b.node("Cast", {"audio32"}, {"audio"}, {Attribute{"to", std::int64_t{10}}});
        b.output("audio", TensorType::float16, {1, 1, 1920});
    } else {
        b.node("Reshape", {"summed", "audio_shape"}, {"audio"});
        b.output("audio", TensorType::float32, {1, 1, 1920});
    }
    b.node("Add", {"upsample_partial", "one"}, {"var_3"});
    b.output("var_3", TensorType::float32, {1, 4});
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeMimiEncoderModel(const fs::path& folder) {
    OnnxModelBuilder b;
    b.input("audio", TensorType::float32, {1, 1, 240000});
    b.constantInt64("frames", {3}, {1, 125, 1920});
    b.constantInt64("starts", {1}, {0});
    b.constantInt64("ends", {1}, {1024});
    b.constantInt64("axes", {1}, {2});
    b.node("Reshape", {"audio", "frames"}, {"framed"});
    b.node("Slice", {"framed", "starts", "ends", "axes"}, {"conditioning"});
    b.output("conditioning", TensorType::float32, {1, 125, 1024});
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeStateModel(const fs::path& folder, int layers, EosScript eos) {
    const std::vector<std::int64_t> buffer = {1, 512, 16, 64};
    std::vector<platform::ml::testing::StateEntry> states;
    auto addStates = [&](OnnxModelBuilder& b) {
        for (int i = 0; i < layers; ++i)
            for (const char* kind : {"k_cache", "v_cache"}) {
                const std::string name = kind + std::to_string(i);
                b.input(name, TensorType::float16, buffer);
                b.node("Identity", {name}, {name + "_out"});
                b.output(name + "_out", TensorType::float16, buffer);
            }
    };
    for (int i = 0; i < layers; ++i)
        for (const char* kind : {"k_cache", "v_cache"}) {
            const std::string name = kind + std::to_string(i);
            states.push_back({name, name, name + "_out"});
        }
    OnnxModelBuilder prefill;
    prefill.input("conditioning", TensorType::float32, {1, 256, 1024})
        .input("valid_len", TensorType::float32, {1})
        .input("position", TensorType::float32, {1});
    prefill.node("Add", {"position", "valid_len"}, {"new_position"});
    prefill.output("new_position", TensorType::float32, {1});
    addStates(prefill);
    prefill.saveModelFolder(folder, "prefill");
    OnnxModelBuilder generate;
    generate.input("sequence", TensorType::float32, {1, 1, 32})
        .input("latent_init", TensorType::float32, {1, 32})
        .input("position", TensorType::float32, {1});
    generate.constant("eos", {1, 1}, {eos == EosScript::always ? 5.0f : -10.0f});
    generate.node("Identity", {"latent_init"}, {"latent_final"});
    generate.node("Identity", {"eos"}, {"is_eos"});
    generate.output("latent_final", TensorType::float32, {1, 32}).output("is_eos", TensorType::float32, {1, 1});
    addStates(generate);
    generate.saveModelFolder(folder, "generate");
    platform::ml::testing::writeStateJson(folder, states);
    markCompiled(folder);
}

void writeConstants(const fs::path& root, const TinyPackOptions& options) {
    const fs::path bin = root / "constants_bin";
    std::vector<float> bos(32);
    for (int i = 0; i < 32; ++i) bos[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i);
    writeBytes(bin / "bos_emb.bin", floatBytes(bos));
    const auto pieces = characterPieces();
    std::vector<float> table(pieces.size() * 1024);
    for (std::size_t r = 0; r < pieces.size(); ++r)
        for (std::size_t c = 0; c < 1024; ++c) table[r * 1024 + c] = static_cast<float>(r);
    writeBytes(bin / "text_embed_table.bin", floatBytes(table));
    writeBytes(bin / "tokenizer.model", sentencePieceModel(pieces));
    if (options.withBosBeforeVoice) writeBytes(bin / "bos_before_voice.bin", floatBytes(std::vector<float>(1024, 0.5f)));
    if (options.withVoice) writeBytes(bin / "alba.safetensors", voiceSafetensors(options.layers, 2, 2));
    writeBytes(bin / "mimi_init_state" / "upsample_partial.bin", floatBytes({0, 0, 0, 0}));
}

void writeTinyPack(const fs::path& root, const TinyPackOptions& options) {
    writeCondPrefillModel(root / "cond_prefill.mlmodelc", options.layers);
    writeFlowLMStepModel(root / "flowlm_step.mlmodelc", options.layers, options.eos);
    writeFlowDecoderModel(root / "flow_decoder_fused.mlmodelc", options.brokenFlowDecoder);
    writeMimiDecoderModel(root / "mimi_decoder.mlmodelc", options.float16Audio);
    writeConstants(root, options);
}

}  // namespace ostrel::testing
