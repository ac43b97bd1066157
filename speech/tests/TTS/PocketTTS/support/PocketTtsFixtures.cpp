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

float eosValue(EosScript eos) {
    switch (eos) {
        case EosScript::always: return 5.0f;
        case EosScript::never: return -10.0f;
        case EosScript::atThreshold: return -4.0f;
    }
    return -10.0f;
}

// A cache input declared in `type`; returns the name the graph reads it by, in 32-bit floats.
std::string cacheInput(OnnxModelBuilder& b, const std::string& name, TensorType type, const std::vector<std::int64_t>& shape) {
    b.input(name, type, shape);
    if (type == TensorType::float32) return name;
    b.node("Cast", {name}, {name + "_f32"}, {Attribute{"to", std::int64_t{1}}});
    return name + "_f32";
}

// The cache output `name` as the sum of `terms` (32-bit), cast to `type`.
void writeCache(OnnxModelBuilder& b, const std::vector<std::string>& terms, const std::string& name, TensorType type) {
    if (type == TensorType::float32) {
        b.node("Add", terms, {name});
        return;
    }
    b.node("Add", terms, {name + "_f32"});
    b.node("Cast", {name + "_f32"}, {name}, {Attribute{"to", std::int64_t{10}}});
}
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
        // Row r of layer i holds (i + 1) x (r + 1) in its keys and twice that in its values: a read
        // that takes one half for the other, one layer for another or the rows in another order is seen.
        const std::size_t begin = data.size();
        for (int half = 1; half <= 2; ++half)
            for (int r = 0; r < seqLen; ++r)
                data += floatBytes(std::vector<float>(1024, static_cast<float>(half * (i + 1) * (r + 1))));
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
    b.constant("eos", {1, 1, 1}, {eosValue(eos)});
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
// With `openShape` the caches come out of a Tile whose repeats (all 1) are computed from the
// position input, so nothing before the run fixes their shape.
void splitCaches(OnnxModelBuilder& b, int layers, const std::string& step, bool openShape = false) {
    const std::vector<std::int64_t> half = {1, 512, 16, 64};
    if (openShape) b.constant("zero", {1}, {0.0f}).constantInt64("ones4", {4}, {1, 1, 1, 1});
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        b.input("k_cache" + n, TensorType::float32, half)
            .input("v_cache" + n, TensorType::float32, half)
            .input("position" + n, TensorType::float32, {1});
        if (openShape) {
            b.node("Mul", {"position" + n, "zero"}, {"nothing" + n});
            b.node("Cast", {"nothing" + n}, {"nothing_i" + n}, {Attribute{"to", std::int64_t{7}}});
            b.node("Add", {"ones4", "nothing_i" + n}, {"reps" + n});
            b.node("Tile", {"k_cache" + n, "reps" + n}, {"new_k_cache" + n});
            b.node("Tile", {"v_cache" + n, "reps" + n}, {"new_v_cache" + n});
        } else {
            b.node("Identity", {"k_cache" + n}, {"new_k_cache" + n});
            b.node("Identity", {"v_cache" + n}, {"new_v_cache" + n});
        }
        b.node("Add", {"position" + n, step}, {"new_position" + n});
        const std::vector<std::int64_t> declared = openShape ? std::vector<std::int64_t>{-1, -1, -1, -1} : half;
        b.output("new_k_cache" + n, TensorType::float32, declared)
            .output("new_v_cache" + n, TensorType::float32, declared)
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

void writeAneFlowLMStepModel(const fs::path& folder, int layers, EosScript eos, bool openCacheShape) {
    OnnxModelBuilder b;
    // No bos_emb input: the first step's sequence is the BOS latent itself.
    b.input("sequence", TensorType::float32, {1, 1, 32});
    b.constant("one", {1}, {1.0f});
    b.constant("eos", {1, 1, 1}, {eosValue(eos)});
    b.constant("zeros", {1, 1, 992}, std::vector<float>(992, 0.0f));
    b.node("Concat", {"sequence", "zeros"}, {"transformer_out"}, {Attribute{"axis", std::int64_t{2}}});
    b.node("Identity", {"eos"}, {"is_eos"});
    b.output("transformer_out", TensorType::float32, {1, 1, 1024}).output("is_eos", TensorType::float32, {1, 1, 1});
    splitCaches(b, layers, "one", openCacheShape);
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

void writeMimiDecoderModel(const fs::path& folder, bool float16Audio, bool float16State) {
    OnnxModelBuilder b;
    b.input("latent", TensorType::float32, {1, 32});
    const TensorType stateType = float16State ? TensorType::float16 : TensorType::float32;
    const std::string state = cacheInput(b, "upsample_partial", stateType, {1, 4});
    b.constantInt64("repeats", {2}, {1, 60});
    b.constantInt64("audio_shape", {3}, {1, 1, 1920});
    b.constant("one", {1}, {1.0f});
    b.node("Tile", {"latent", "repeats"}, {"tiled"});
    b.node("ReduceSum", {state}, {"state_sum"}, {Attribute{"keepdims", std::int64_t{1}}});
    b.node("Add", {"tiled", "state_sum"}, {"summed"});
    if (float16Audio) {
        b.node("Reshape", {"summed", "audio_shape"}, {"audio32"});
        b.node("Cast", {"audio32"}, {"audio"}, {Attribute{"to", std::int64_t{10}}});
        b.output("audio", TensorType::float16, {1, 1, 1920});
    } else {
        b.node("Reshape", {"summed", "audio_shape"}, {"audio"});
        b.output("audio", TensorType::float32, {1, 1, 1920});
    }
    writeCache(b, {state, "one"}, "var_3", stateType);
    b.output("var_3", stateType, {1, 4});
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


namespace {
// The pieces the reading stand-ins share. Every cache row of these models holds one number in all
// of its 1024 keys and twice it in its 1024 values; each layer's row index runs over its sequence axis.
std::vector<float> iota(int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i);
    return v;
}

// Conditioning rows 0 .. valid_len - 1 go into the cache rows position .. position + valid_len - 1,
// each as the mean of its 1024 values: "placed<n>" of shape `rowShape` (512 along the sequence axis).
void placeConditioning(OnnxModelBuilder& b, const std::string& n, const std::string& position,
                       const std::vector<std::int64_t>& rowShape) {
    b.node("Sub", {"rows512", position}, {"rel" + n});
    b.node("Equal", {"rel" + n, "cols256"}, {"eq" + n});
    b.node("And", {"eq" + n, "valid"}, {"sel" + n});
    b.node("Cast", {"sel" + n}, {"self" + n}, {Attribute{"to", std::int64_t{1}}});
    b.node("MatMul", {"self" + n, "rowmean_col"}, {"placed_flat" + n});
    b.constantInt64("row_shape" + n, {static_cast<std::int64_t>(rowShape.size())}, rowShape);
    b.node("Reshape", {"placed_flat" + n, "row_shape" + n}, {"placed" + n});
}

void conditioningInputs(OnnxModelBuilder& b) {
    b.input("conditioning", TensorType::float32, {1, 256, 1024}).input("valid_len", TensorType::float32, {1});
    std::vector<float> rows = iota(512), cols = iota(256);
    b.constant("rows512", {512, 1}, rows).constant("cols256", {1, 256}, cols);
    b.node("Less", {"cols256", "valid_len"}, {"valid"});
    b.node("ReduceMean", {"conditioning"}, {"rowmean"},
           {Attribute{"axes", std::vector<std::int64_t>{2}}, Attribute{"keepdims", std::int64_t{0}}});
    b.constantInt64("col_shape", {2}, {256, 1});
    b.node("Reshape", {"rowmean", "col_shape"}, {"rowmean_col"});
}

// The step's reading of one layer: "ctx<n>", the sum of the key rows before `position`, row r
// weighted 1 + (r mod 8) and the whole by the layer's weight (read as
// 2 x keys - values / 2, the values holding twice the keys), and "write<n>", the row at `position`
// raised by the mean of the step's input ("mx"), for the keys (twice that for the values).
void readAndWriteRow(OnnxModelBuilder& b, const std::string& n, const std::string& keys, const std::string& values,
                     const std::string& position, const std::string& rows, float layerWeight) {
    b.node("Less", {rows, position}, {"before" + n});
    b.node("Cast", {"before" + n}, {"beforeset" + n}, {Attribute{"to", std::int64_t{1}}});
    // Row r weighs 1 + (r mod 8), so rows placed in another order read otherwise.
    b.constant("roweight" + n, {1}, {8.0f}).constant("rowone" + n, {1}, {1.0f});
    b.node("Div", {rows, "roweight" + n}, {"rowoctet" + n});
    b.node("Floor", {"rowoctet" + n}, {"rowfloor" + n});
    b.node("Mul", {"rowfloor" + n, "roweight" + n}, {"rowbase" + n});
    b.node("Sub", {rows, "rowbase" + n}, {"rowmod" + n});
    b.node("Add", {"rowmod" + n, "rowone" + n}, {"rowweight" + n});
    b.node("Mul", {"beforeset" + n, "rowweight" + n}, {"beforef" + n});
    b.node("Mul", {keys, "beforef" + n}, {"masked" + n});
    b.node("ReduceSum", {"masked" + n}, {"ctxk" + n}, {Attribute{"keepdims", std::int64_t{0}}});
    b.node("Mul", {values, "beforef" + n}, {"maskedv" + n});
    b.node("ReduceSum", {"maskedv" + n}, {"ctxv" + n}, {Attribute{"keepdims", std::int64_t{0}}});
    // Values hold twice the keys: 2 keys - values / 2 is the keys' sum again, and anything else
    // when the halves are swapped, dropped or stale.
    b.constant("two" + n, {1}, {2.0f}).constant("halfv" + n, {1}, {0.5f});
    b.node("Mul", {"ctxk" + n, "two" + n}, {"ctxkdouble" + n});
    b.node("Mul", {"ctxv" + n, "halfv" + n}, {"ctxvh" + n});
    b.node("Sub", {"ctxkdouble" + n, "ctxvh" + n}, {"ctxraw" + n});
    // Each layer weighs its own, so one layer's cache read as another's, or its keys paired with
    // another layer's values, is seen.
    b.constant("layerweight" + n, {1}, {layerWeight});
    b.node("Mul", {"ctxraw" + n, "layerweight" + n}, {"ctx" + n});
    b.node("Equal", {rows, position}, {"at" + n});
    b.node("Cast", {"at" + n}, {"atf" + n}, {Attribute{"to", std::int64_t{1}}});
    b.node("Mul", {"atf" + n, "mx"}, {"write" + n});
}

// transformer_out = x / 2 (x tiled 32 times) + the keys before the position, summed over the
// layers and divided by 512 × 1024.
void stepOutput(OnnxModelBuilder& b, int layers) {
    b.node("ReduceMean", {"x"}, {"mx"}, {Attribute{"keepdims", std::int64_t{0}}});
    b.constantInt64("tile32", {3}, {1, 1, 32});
    b.node("Tile", {"x", "tile32"}, {"tiled"});
    b.constant("half", {1}, {0.5f});
    b.node("Mul", {"tiled", "half"}, {"xhalf"});
    std::vector<std::string> sums;
    for (int i = 0; i < layers; ++i) sums.push_back("ctx" + std::to_string(i));
    b.node("Sum", sums, {"ctxsum"});
    b.constant("ctxscale", {1}, {1.0f / (512.0f * 1024.0f)});
    b.node("Mul", {"ctxsum", "ctxscale"}, {"ctx"});
    b.node("Add", {"xhalf", "ctx"}, {"transformer_out"});
}

}  // namespace

void writeReadingCondPrefillModel(const fs::path& folder, int layers, bool float16Caches) {
    OnnxModelBuilder b;
    conditioningInputs(b);
    b.constant("kv_scale", {2, 1, 1, 1, 1}, {1.0f, 2.0f});  // the keys get the row, the values twice it
    const TensorType cacheType = float16Caches ? TensorType::float16 : TensorType::float32;
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        const std::string cache = cacheInput(b, "cache" + n, cacheType, kCache);
        b.input("position" + n, TensorType::float32, {1});
        placeConditioning(b, n, "position" + n, {1, 1, 512, 1, 1});
        b.node("Mul", {"placed" + n, "kv_scale"}, {"placedkv" + n});
        writeCache(b, {cache, "placedkv" + n}, "new_cache_" + std::to_string(2 * i + 1) + "_x", cacheType);
        b.node("Add", {"position" + n, "valid_len"}, {"var_" + std::to_string(7 + 5 * i)});
    }
    for (int i = layers - 1; i >= 0; --i) {
        b.output("new_cache_" + std::to_string(2 * i + 1) + "_x", cacheType, kCache);
        b.output("var_" + std::to_string(7 + 5 * i), TensorType::float32, {1});
    }
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeReadingCondStepModel(const fs::path& folder, int layers) {
    OnnxModelBuilder b;
    b.input("conditioning", TensorType::float32, {1, 1, 1024});
    b.node("ReduceMean", {"conditioning"}, {"rowmean"}, {Attribute{"keepdims", std::int64_t{0}}});
    b.constant("rows5", {1, 1, 512, 1, 1}, iota(512));
    b.constant("one", {1}, {1.0f});
    b.constant("kv_scale", {2, 1, 1, 1, 1}, {1.0f, 2.0f});
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        b.input("cache" + n, TensorType::float32, kCache).input("position" + n, TensorType::float32, {1});
        b.node("Equal", {"rows5", "position" + n}, {"at" + n});
        b.node("Cast", {"at" + n}, {"atf" + n}, {Attribute{"to", std::int64_t{1}}});
        b.node("Mul", {"atf" + n, "rowmean"}, {"placed" + n});
        b.node("Mul", {"placed" + n, "kv_scale"}, {"placedkv" + n});
        b.node("Add", {"cache" + n, "placedkv" + n}, {"new_cache_" + std::to_string(2 * i + 1) + "_c"});
        b.node("Add", {"position" + n, "one"}, {"pos_" + n});
        b.output("new_cache_" + std::to_string(2 * i + 1) + "_c", TensorType::float32, kCache);
        b.output("pos_" + n, TensorType::float32, {1});
    }
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeReadingFlowLMStepModel(const fs::path& folder, int layers, EosScript eos, bool float16Caches) {
    const TensorType cacheType = float16Caches ? TensorType::float16 : TensorType::float32;
    OnnxModelBuilder b;
    b.input("sequence", TensorType::float32, {1, 1, 32}).input("bos_emb", TensorType::float32, {32});
    b.constantInt64("seq_shape", {3}, {1, 1, 32});
    b.node("Reshape", {"bos_emb", "seq_shape"}, {"bos3"});
    b.node("IsNaN", {"sequence"}, {"isnan"});
    b.node("Where", {"isnan", "bos3", "sequence"}, {"x"});
    b.constant("rows5", {1, 1, 512, 1, 1}, iota(512));
    b.constant("one", {1}, {1.0f});
    b.constantInt64("k0", {1}, {0}).constantInt64("k1", {1}, {1}).constantInt64("k2", {1}, {2});
    b.constant("kv_scale", {2, 1, 1, 1, 1}, {1.0f, 2.0f});
    b.constant("eos", {1, 1, 1}, {eosValue(eos)});
    b.node("Identity", {"eos"}, {"eos_logit"});
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        const std::string cache = cacheInput(b, "cache" + n, cacheType, kCache);
        b.input("position" + n, TensorType::float32, {1});
        b.node("Slice", {cache, "k0", "k1", "k0"}, {"keys" + n});
        b.node("Slice", {cache, "k1", "k2", "k0"}, {"values" + n});
        readAndWriteRow(b, n, "keys" + n, "values" + n, "position" + n, "rows5", standInLayerWeight(i, layers));
        b.node("Mul", {"write" + n, "kv_scale"}, {"writekv" + n});
        writeCache(b, {cache, "writekv" + n}, "new_cache_" + std::to_string(2 * i + 1) + "_s", cacheType);
        b.node("Add", {"position" + n, "one"}, {"pos_out_" + n});
        b.output("new_cache_" + std::to_string(2 * i + 1) + "_s", cacheType, kCache);
        b.output("pos_out_" + n, TensorType::float32, {1});
    }
    stepOutput(b, layers);
    b.output("transformer_out", TensorType::float32, {1, 1, 1024}).output("eos_logit", TensorType::float32, {1, 1, 1});
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeReadingAneCondPrefillModel(const fs::path& folder, int layers) {
    OnnxModelBuilder b;
    conditioningInputs(b);
    const std::vector<std::int64_t> half = {1, 512, 16, 64};
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        b.input("k_cache" + n, TensorType::float32, half)
            .input("v_cache" + n, TensorType::float32, half)
            .input("position" + n, TensorType::float32, {1});
        placeConditioning(b, n, "position" + n, {1, 512, 1, 1});
        b.node("Add", {"placed" + n, "placed" + n}, {"placedv" + n});
        b.node("Add", {"k_cache" + n, "placed" + n}, {"new_k_cache" + n});
        b.node("Add", {"v_cache" + n, "placedv" + n}, {"new_v_cache" + n});
        b.node("Add", {"position" + n, "valid_len"}, {"new_position" + n});
        b.output("new_k_cache" + n, TensorType::float32, half)
            .output("new_v_cache" + n, TensorType::float32, half)
            .output("new_position" + n, TensorType::float32, {1});
    }
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeReadingAneFlowLMStepModel(const fs::path& folder, int layers, EosScript eos) {
    OnnxModelBuilder b;
    b.input("sequence", TensorType::float32, {1, 1, 32});
    b.node("Identity", {"sequence"}, {"x"});
    b.constant("rows4", {1, 512, 1, 1}, iota(512));
    b.constant("one", {1}, {1.0f});
    b.constant("eos", {1, 1, 1}, {eosValue(eos)});
    b.node("Identity", {"eos"}, {"is_eos"});
    const std::vector<std::int64_t> half = {1, 512, 16, 64};
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        b.input("k_cache" + n, TensorType::float32, half)
            .input("v_cache" + n, TensorType::float32, half)
            .input("position" + n, TensorType::float32, {1});
        readAndWriteRow(b, n, "k_cache" + n, "v_cache" + n, "position" + n, "rows4", standInLayerWeight(i, layers));
        b.node("Add", {"write" + n, "write" + n}, {"writev" + n});
        b.node("Add", {"k_cache" + n, "write" + n}, {"new_k_cache" + n});
        b.node("Add", {"v_cache" + n, "writev" + n}, {"new_v_cache" + n});
        b.node("Add", {"position" + n, "one"}, {"new_position" + n});
        b.output("new_k_cache" + n, TensorType::float32, half)
            .output("new_v_cache" + n, TensorType::float32, half)
            .output("new_position" + n, TensorType::float32, {1});
    }
    stepOutput(b, layers);
    b.output("transformer_out", TensorType::float32, {1, 1, 1024}).output("is_eos", TensorType::float32, {1, 1, 1});
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeReadingFlowDecoderModel(const fs::path& folder) {
    OnnxModelBuilder b;
    b.input("transformer_out", TensorType::float32, {1, 1024}).input("latent_init", TensorType::float32, {1, 32});
    b.constantInt64("starts", {1}, {0}).constantInt64("ends", {1}, {32}).constantInt64("axes", {1}, {1});
    b.constant("half", {1}, {0.5f});
    b.node("Slice", {"transformer_out", "starts", "ends", "axes"}, {"head"});
    b.node("Mul", {"head", "half"}, {"pull"});
    b.node("Add", {"latent_init", "pull"}, {"latent_final"});
    b.output("latent_final", TensorType::float32, {1, 32});
    b.saveModelFolder(folder);
    markCompiled(folder);
}

void writeStateModel(const fs::path& folder, int layers, EosScript eos, float positionScale,
                     const std::vector<std::int64_t>& bufferShape) {
    // Half-precision buffers read and written like the reading stand-ins' caches (one number a
    // row): prefill places the conditioning rows at the position; generate reads the key rows
    // before the position, writes mean(sequence) at it, and runs the flow decode itself:
    // latent_final = latent_init + (sequence / 2 + ctx) / 2.
    const std::vector<std::int64_t> buffer = {1, 512, 16, 64};
    std::vector<platform::ml::testing::StateEntry> states;
    for (int i = 0; i < layers; ++i)
        for (const char* kind : {"k_cache", "v_cache"}) {
            const std::string name = kind + std::to_string(i);
            states.push_back({name, name, name + "_out"});
        }
    auto stateInputs = [&](OnnxModelBuilder& b) {
        b.constantInt64("state_shape", {4}, buffer);
        b.constantInt64("own_shape", {static_cast<std::int64_t>(bufferShape.size())}, bufferShape);
        for (int i = 0; i < layers; ++i)
            for (const char* kind : {"k_cache", "v_cache"}) {
                const std::string name = kind + std::to_string(i);
                b.input(name, TensorType::float16, bufferShape);
                b.node("Cast", {name}, {name + "_flat"}, {Attribute{"to", std::int64_t{1}}});
                b.node("Reshape", {name + "_flat", "state_shape"}, {name + "_f"});
            }
    };
    auto stateOutputs = [&](OnnxModelBuilder& b, const std::string& addK, const std::string& addV) {
        for (int i = 0; i < layers; ++i)
            for (const char* kind : {"k_cache", "v_cache"}) {
                const std::string name = kind + std::to_string(i);
                const std::string add = (std::string(kind) == "k_cache" ? addK : addV) + std::to_string(i);
                b.node("Add", {name + "_f", add}, {name + "_sum"});
                b.node("Cast", {name + "_sum"}, {name + "_half"}, {Attribute{"to", std::int64_t{10}}});
                b.node("Reshape", {name + "_half", "own_shape"}, {name + "_out"});
                b.output(name + "_out", TensorType::float16, bufferShape);
            }
    };
    OnnxModelBuilder prefill;
    conditioningInputs(prefill);
    prefill.input("position", TensorType::float32, {1});
    prefill.constant("scale", {1}, {positionScale});
    prefill.node("Mul", {"position", "scale"}, {"scaled"});
    prefill.node("Add", {"scaled", "valid_len"}, {"new_position"});
    prefill.output("new_position", TensorType::float32, {1});
    stateInputs(prefill);
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        placeConditioning(prefill, n, "position", {1, 512, 1, 1});
        prefill.node("Add", {"placed" + n, "placed" + n}, {"placedv" + n});
    }
    stateOutputs(prefill, "placed", "placedv");
    prefill.saveModelFolder(folder, "prefill");

    OnnxModelBuilder generate;
    generate.input("sequence", TensorType::float32, {1, 1, 32})
        .input("latent_init", TensorType::float32, {1, 32})
        .input("position", TensorType::float32, {1});
    generate.node("Identity", {"sequence"}, {"x"});
    generate.constant("rows4", {1, 512, 1, 1}, iota(512));
    stateInputs(generate);
    for (int i = 0; i < layers; ++i) {
        const std::string n = std::to_string(i);
        readAndWriteRow(generate, n, "k_cache" + n + "_f", "v_cache" + n + "_f", "position", "rows4", standInLayerWeight(i, layers));
        generate.node("Add", {"write" + n, "write" + n}, {"writev" + n});
    }
    stepOutput(generate, layers);
    generate.constantInt64("starts", {1}, {0}).constantInt64("ends", {1}, {32}).constantInt64("axes", {1}, {2});
    generate.node("Slice", {"transformer_out", "starts", "ends", "axes"}, {"head3"});
    generate.constantInt64("latent_shape", {2}, {1, 32});
    generate.node("Reshape", {"head3", "latent_shape"}, {"head"});
    generate.node("Mul", {"head", "half"}, {"pull"});
    generate.node("Add", {"latent_init", "pull"}, {"latent_final"});
    generate.constant("eos", {1, 1}, {eosValue(eos)});
    generate.node("Identity", {"eos"}, {"is_eos"});
    generate.output("latent_final", TensorType::float32, {1, 32}).output("is_eos", TensorType::float32, {1, 1});
    stateOutputs(generate, "write", "writev");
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
    // Far from the prompt frames of the tests' cloned voices, so a row out of place is seen.
    if (options.withBosBeforeVoice) writeBytes(bin / "bos_before_voice.bin", floatBytes(std::vector<float>(1024, 5.0f)));
    if (options.withVoice) writeBytes(bin / "alba.safetensors", voiceSafetensors(options.layers, 2, 2));
    writeBytes(bin / "mimi_init_state" / "upsample_partial.bin", floatBytes({0, 0, 0, 0}));
}

void writeTinyPack(const fs::path& root, const TinyPackOptions& options) {
    if (options.passThrough) {
        writeCondPrefillModel(root / "cond_prefill.mlmodelc", options.layers);
        writeFlowLMStepModel(root / "flowlm_step.mlmodelc", options.layers, options.eos);
    } else {
        writeReadingCondPrefillModel(root / "cond_prefill.mlmodelc", options.layers, options.float16Conditioning);
        writeReadingFlowLMStepModel(root / "flowlm_step.mlmodelc", options.layers, options.eos, options.float16Step);
    }
    if (options.brokenFlowDecoder || options.passThrough)
        writeFlowDecoderModel(root / "flow_decoder_fused.mlmodelc", options.brokenFlowDecoder);
    else
        writeReadingFlowDecoderModel(root / "flow_decoder_fused.mlmodelc");
    writeMimiDecoderModel(root / "mimi_decoder.mlmodelc", options.float16Audio, options.float16MimiState);
    writeConstants(root, options);
}

}  // namespace ostrel::testing
