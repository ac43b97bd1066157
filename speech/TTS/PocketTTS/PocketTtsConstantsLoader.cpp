#include "speech/TTS/PocketTTS/PocketTtsConstantsLoader.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "speech/Shared/AppLogger.hpp"

namespace ostrel::PocketTtsConstantsLoader {

namespace fs = std::filesystem;

namespace {
const AppLogger& logger() {
    static const AppLogger l("PocketTtsConstantsLoader");
    return l;
}

std::string listText(const std::vector<std::int64_t>& values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + std::to_string(values[i]);
    return s + "]";
}

std::string describe(LoadErrorCase c, const std::string& message, std::int64_t expected, std::int64_t actual) {
    switch (c) {
        case LoadErrorCase::fileNotFound: return "PocketTTS constants file not found: " + message;
        case LoadErrorCase::invalidSize:
            return "PocketTTS constants invalid size: " + message + " (expected " + std::to_string(expected) +
                   ", actual " + std::to_string(actual) + ")";
        case LoadErrorCase::malformed: return "PocketTTS constants malformed: " + message;
        case LoadErrorCase::tokenizerLoadFailed: return "PocketTTS tokenizer load failed: " + message;
    }
    return message;
}

std::int64_t readInt64(std::string_view data, std::int64_t at) {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(data[static_cast<std::size_t>(at + k)])) << (8 * k);
    std::int64_t out;
    std::memcpy(&out, &v, 8);
    return out;
}
}  // namespace

LoadError::LoadError(LoadErrorCase c, std::string message, std::int64_t expected, std::int64_t actual)
    : CaseError(c, describe(c, message, expected, actual)), message_(std::move(message)), expected_(expected), actual_(actual) {}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw fs::filesystem_error("cannot read file", file, std::make_error_code(std::errc::io_error));
    return buffer.str();
}

std::vector<float> floatsFromBytes(std::string_view bytes) {
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

PocketTtsConstantsBundle load(const fs::path& directory) {
    const fs::path bin = directory / "constants_bin";
    auto need = [&](const char* file, const char* label) {
        if (!fs::exists(bin / file)) throw LoadError::fileNotFound(label);
        return readFile(bin / file);
    };
    auto bos = floatsFromBytes(need("bos_emb.bin", "bos_emb"));
    if (bos.size() != 32) throw LoadError::invalidSize("bos_emb", 32, static_cast<std::int64_t>(bos.size()));
    const std::string tableBytes = need("text_embed_table.bin", "text_embed_table");
    auto table = floatsFromBytes(tableBytes);
    if (tableBytes.size() < 4 || table.size() % 1024 != 0)
        throw LoadError::invalidSize("text_embed_table", 1024, static_cast<std::int64_t>(table.size()));
    const std::string model = need("tokenizer.model", "tokenizer.model");
    std::optional<SentencePieceTokenizer> tokenizer;
    try {
        tokenizer.emplace(model);
    } catch (const SentencePieceProto::ParseError& e) {
        throw LoadError::tokenizerLoadFailed(e.what());
    }
    std::optional<std::vector<float>> bosBeforeVoice;
    const fs::path bbv = bin / "bos_before_voice.bin";
    if (fs::exists(bbv)) {
        if (!fs::exists(bbv)) throw LoadError::fileNotFound("bos_before_voice");
        auto values = floatsFromBytes(readFile(bbv));
        if (values.size() != 1024)
            throw LoadError::invalidSize("bos_before_voice", 1024, static_cast<std::int64_t>(values.size()));
        bosBeforeVoice = std::move(values);
    } else {
        logger().debug(
            "PocketTTS constants_bin/bos_before_voice.bin not present; cloned-voice v1 prefill will fail until the "
            "language pack is updated");
    }
    logger().info("Loaded PocketTTS constants from " + directory.filename().string());
    return {std::move(bos), std::move(table), std::move(*tokenizer), std::move(bosBeforeVoice)};
}

std::map<std::string, SafetensorsTensor> parseSafetensors(std::string_view data, const std::string& label) {
    const auto size = static_cast<std::int64_t>(data.size());
    if (size < 8) throw LoadError::invalidSize(label + ".safetensors: too small", 8, size);
    std::uint64_t h = 0;
    for (int k = 0; k < 8; ++k) h |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(data[k])) << (8 * k);
    if (h > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw LoadError::invalidSize(label + ".safetensors: header length " + std::to_string(h) + " exceeds Int.max",
                                     std::numeric_limits<std::int64_t>::max(), size);
    const auto headerLength = static_cast<std::int64_t>(h);
    if (headerLength > size - 8) throw LoadError::invalidSize(label + ".safetensors: header overflow", size, headerLength);
    nlohmann::json header;
    try {
        header = nlohmann::json::parse(data.substr(8, static_cast<std::size_t>(headerLength)));
    } catch (const nlohmann::json::exception& e) {
        throw LoadError::malformed(label + ".safetensors: header JSON parse failed: " + e.what());
    }
    if (!header.is_object()) throw LoadError::malformed(label + ".safetensors: header is not a JSON object");
    std::map<std::string, SafetensorsTensor> out;
    for (const auto& [name, value] : header.items()) {
        if (name == "__metadata__" || !value.is_object()) continue;
        if (!value.contains("dtype") || !value["dtype"].is_string() || !value.contains("shape") ||
            !value["shape"].is_array() || !value.contains("data_offsets") || !value["data_offsets"].is_array() ||
            value["data_offsets"].size() != 2)
            throw LoadError::malformed(label + ".safetensors: malformed entry '" + name + "'");
        SafetensorsTensor t;
        t.dtype = value["dtype"].get<std::string>();
        for (const auto& d : value["shape"]) {
            if (!d.is_number()) throw LoadError::malformed(label + ".safetensors: bad shape for '" + name + "'");
            // Fractions are cut; a dimension past 64 bits (1e30, 2^64) has no integer to be cut to.
            const double v = d.get<double>();
            if (!(std::fabs(v) < 9.0e18)) throw LoadError::malformed(label + ".safetensors: bad shape for '" + name + "'");
            t.shape.push_back(static_cast<std::int64_t>(v));
        }
        const auto& offsets = value["data_offsets"];
        // Offsets must be whole, non-negative numbers: anything else could point outside the file.
        if (!offsets[0].is_number() || !offsets[1].is_number() || offsets[0].get<double>() < 0 ||
            offsets[1].get<double>() < 0 || offsets[0].get<double>() > 9.0e18 || offsets[1].get<double>() > 9.0e18)
            throw LoadError::malformed(label + ".safetensors: bad offsets for '" + name + "'");
        const auto begin = static_cast<std::int64_t>(offsets[0].get<double>());
        const auto end = static_cast<std::int64_t>(offsets[1].get<double>());
        if (end < begin) throw LoadError::invalidSize(label + ".safetensors: negative span for '" + name + "'", begin, end);
        if (end > size - 8 - headerLength)
            throw LoadError::invalidSize(label + ".safetensors: tensor '" + name + "' overflows file", size,
                                         8 + headerLength + end);
        t.byteOffset = 8 + headerLength + begin;
        t.byteCount = end - begin;
        out[name] = std::move(t);
    }
    return out;
}

namespace {
std::optional<long long> layerNumber(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

PocketTtsVoiceCacheSnapshot loadVoiceSnapshot(std::string_view data, const std::string& label) {
    const auto tensors = parseSafetensors(data, label);
    std::map<long long, const SafetensorsTensor*> caches, offsets;
    const std::string prefix = "transformer.layers.";
    for (const auto& [name, tensor] : tensors) {
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const auto dot = rest.find('.');
        if (dot == std::string::npos) continue;
        const auto index = layerNumber(rest.substr(0, dot));
        if (!index) continue;
        const std::string remainder = rest.substr(dot);
        if (remainder == ".self_attn/cache") caches[*index] = &tensor;
        else if (remainder == ".self_attn/offset") offsets[*index] = &tensor;
    }
    if (caches.empty())
        throw LoadError::invalidSize(label + ".safetensors: no transformer.layers.*.self_attn/cache entries", 1, 0);
    std::vector<std::int64_t> cacheIdx, offsetIdx;
    for (const auto& [i, _] : caches) cacheIdx.push_back(i);
    for (const auto& [i, _] : offsets) offsetIdx.push_back(i);
    if (cacheIdx != offsetIdx)
        throw LoadError::malformed(label + ".safetensors: cache/offset layer indices differ (caches: " +
                                   listText(cacheIdx) + ", offsets: " + listText(offsetIdx) + ")");
    for (std::size_t k = 0; k < cacheIdx.size(); ++k)
        if (cacheIdx[k] != static_cast<std::int64_t>(k))
            throw LoadError::invalidSize(label + ".safetensors: layer indices not contiguous (gap at " +
                                             std::to_string(k) + ")",
                                         static_cast<std::int64_t>(k), cacheIdx[k]);
    const auto& shape0 = caches.at(0)->shape;
    if (shape0.size() != 5 || shape0[0] != 2 || shape0[1] != 1 || shape0[3] != 16 || shape0[4] != 64 || shape0[2] < 0)
        throw LoadError::malformed(label + ".safetensors: unexpected cache shape " + listText(shape0));
    PocketTtsVoiceCacheSnapshot snapshot;
    if (shape0[2] > std::numeric_limits<int>::max())
        throw LoadError::malformed(label + ".safetensors: unexpected cache shape " + listText(shape0));
    snapshot.cacheSeqLen = static_cast<int>(shape0[2]);
    for (std::size_t i = 0; i < cacheIdx.size(); ++i) {
        const auto& cache = *caches.at(static_cast<long long>(i));
        const auto& offset = *offsets.at(static_cast<long long>(i));
        if (cache.shape != shape0)
            throw LoadError::malformed(label + ".safetensors: cache shape mismatch at layer " + std::to_string(i) + " (" +
                                       listText(cache.shape) + " vs " + listText(shape0) + ")");
        if (cache.dtype != "F32")
            throw LoadError::malformed(label + ".safetensors: layer " + std::to_string(i) + " cache dtype " +
                                       cache.dtype + " (want F32)");
        if (offset.dtype != "I64" || offset.shape != std::vector<std::int64_t>{1} || offset.byteCount < 8)
            throw LoadError::malformed(label + ".safetensors: layer " + std::to_string(i) + " offset " +
                                       "shape/dtype unexpected (" + listText(offset.shape) + ", " + offset.dtype + ")");
        PocketTtsVoiceCacheSnapshot::LayerCache layer;
        layer.cache = floatsFromBytes(data.substr(static_cast<std::size_t>(cache.byteOffset),
                                                  static_cast<std::size_t>(cache.byteCount)));
        layer.offset = readInt64(data, offset.byteOffset);
        snapshot.layers.push_back(std::move(layer));
    }
    return snapshot;
}

std::string sanitizedVoiceName(const std::string& name) {
    const auto text = icu::UnicodeString::fromUTF8(name);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int8_t type = u_charType(c);
        const bool letter = type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER ||
                            type == U_MODIFIER_LETTER || type == U_OTHER_LETTER;
        const bool number = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (letter || number || c == '_') kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

PocketTtsVoiceData loadVoice(const std::string& name, const fs::path& directory) {
    const std::string clean = sanitizedVoiceName(name);
    if (clean.empty()) throw LoadError::fileNotFound("invalid voice name: " + name);
    const fs::path file = directory / "constants_bin" / (clean + ".safetensors");
    if (!fs::exists(file)) throw LoadError::fileNotFound(clean + ".safetensors");
    const std::string data = readFile(file);
    auto snapshot = loadVoiceSnapshot(data, clean);
    logger().info("Loaded PocketTTS voice '" + name + "' from safetensors (" + std::to_string(snapshot.layers.size()) +
                  " layers, seq=" + std::to_string(snapshot.cacheSeqLen) + ")");
    PocketTtsVoiceData voice;
    voice.cacheSnapshot = std::move(snapshot);
    return voice;
}

}  // namespace ostrel::PocketTtsConstantsLoader
