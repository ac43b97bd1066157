#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronStreamingConfig.hpp"

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronGeometryCheck.hpp"

namespace ostrel {

namespace {

std::optional<std::int64_t> exactInteger(const nlohmann::json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::int64_t integerOr(const nlohmann::json& j, const char* key, std::int64_t fallback) {
    const auto it = j.find(key);
    if (it == j.end()) return fallback;
    return exactInteger(*it).value_or(fallback);
}

std::vector<std::int64_t> shapeOr(const nlohmann::json& j, const char* key, std::vector<std::int64_t> fallback) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return fallback;
    std::vector<std::int64_t> out;
    for (const auto& e : *it) {
        const auto v = exactInteger(e);
        if (!v) return fallback;
        out.push_back(*v);
    }
    return out;
}

}  // namespace

NemotronStreamingConfig NemotronStreamingConfig::fromFile(const std::filesystem::path& file) {
    const nlohmann::json j = modelJsonFile::read(file);
    if (!j.is_object()) throw ASRError::processingFailed("Invalid metadata.json format");
    NemotronStreamingConfig c;
    c.sampleRate = integerOr(j, "sample_rate", 16000);
    c.melFeatures = integerOr(j, "mel_features", 128);
    c.chunkMelFrames = integerOr(j, "chunk_mel_frames", 112);
    c.chunkMs = integerOr(j, "chunk_ms", 1120);
    c.preEncodeCache = integerOr(j, "pre_encode_cache", 9);
    c.totalMelFrames = integerOr(j, "total_mel_frames", 121);
    c.vocabSize = integerOr(j, "vocab_size", 1024);
    c.blankIdx = integerOr(j, "blank_idx", 1024);
    c.encoderDim = integerOr(j, "encoder_dim", 1024);
    c.decoderHidden = integerOr(j, "decoder_hidden", 640);
    c.decoderLayers = integerOr(j, "decoder_layers", 2);
    c.cacheChannelShape = shapeOr(j, "cache_channel_shape", {1, 24, 70, 1024});
    c.cacheTimeShape = shapeOr(j, "cache_time_shape", {1, 24, 1024, 8});
    checkNemotronGeometry(file, c);
    return c;
}

}  // namespace ostrel
