#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronMultilingualStreamingConfig.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/Error.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Streaming/Nemotron/NemotronGeometryCheck.hpp"

namespace ostrel {

namespace {

using Json = nlohmann::json;

std::optional<std::int64_t> integer(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

bool isInteger(const Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return v.is_number_integer();
}

std::optional<std::vector<std::int64_t>> integerList(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return std::nullopt;
    std::vector<std::int64_t> out;
    for (const auto& v : *it) {
        if (!isInteger(v)) return std::nullopt;
        out.push_back(v.get<std::int64_t>());
    }
    return out;
}

std::string lower(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string upper(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

NemotronMultilingualStreamingConfig NemotronMultilingualStreamingConfig::fromFile(const std::filesystem::path& url) {
    const Json j = modelJsonFile::read(url);
    if (!j.is_object()) throw ASRError::processingFailed("Invalid multilingual metadata.json format");

    NemotronMultilingualStreamingConfig c;
    c.chunkMelFrames = integer(j, "chunk_mel_frames").value_or(112);
    c.sampleRate = integer(j, "sample_rate").value_or(16000);
    c.melFeatures = integer(j, "mel_features").value_or(128);
    c.chunkMs = integer(j, "chunk_ms").value_or(c.chunkMelFrames * 10);
    c.preEncodeCache = integer(j, "pre_encode_cache").value_or(9);
    c.totalMelFrames = integer(j, "total_mel_frames").value_or(c.chunkMelFrames + 9);
    c.vocabSize = integer(j, "vocab_size").value_or(13087);
    c.blankIdx = integer(j, "blank_idx").value_or(integer(j, "vocab_size").value_or(13087));
    c.encoderDim = integer(j, "encoder_dim").value_or(1024);
    c.decoderHidden = integer(j, "decoder_hidden").value_or(640);
    c.decoderLayers = integer(j, "decoder_layers").value_or(2);
    if (auto v = integerList(j, "cache_channel_shape")) c.cacheChannelShape = *v;
    if (auto v = integerList(j, "cache_time_shape")) c.cacheTimeShape = *v;
    c.numPrompts = integer(j, "num_prompts").value_or(128);
    c.defaultPromptId = integer(j, "default_prompt_id").value_or(101);
    if (const auto it = j.find("prompt_dictionary"); it != j.end() && it->is_object()) {
        std::map<std::string, std::int64_t> dictionary;
        bool usable = true;
        for (const auto& [key, value] : it->items()) {
            if (!isInteger(value)) {
                usable = false;
                break;
            }
            dictionary[key] = value.get<std::int64_t>();
        }
        if (usable) c.promptDictionary = std::move(dictionary);
    }
    if (auto v = integerList(j, "lang_tag_token_ids")) c.langTagTokenIds = std::set<std::int64_t>(v->begin(), v->end());
    checkNemotronGeometry(url, c);
    return c;
}

std::int64_t NemotronMultilingualStreamingConfig::chunkSamples() const {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(chunkMelFrames, std::int64_t{160}, &out)) std::abort();
    return out;
}

std::int64_t NemotronMultilingualStreamingConfig::promptId(const std::optional<std::string>& language) const {
    if (!language || language->empty()) return defaultPromptId;
    const auto find = [&](const std::string& key) -> std::optional<std::int64_t> {
        const auto it = promptDictionary.find(key);
        if (it == promptDictionary.end()) return std::nullopt;
        return it->second;
    };
    if (auto v = find(*language)) return *v;
    std::string dashed = *language;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    if (auto v = find(dashed)) return *v;
    std::vector<std::string> parts;
    if (const auto dash = dashed.find('-'); dash == std::string::npos) {
        parts.push_back(dashed);
    } else {
        parts.push_back(dashed.substr(0, dash));
        parts.push_back(dashed.substr(dash + 1));
    }
    parts.erase(std::remove_if(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); }), parts.end());
    if (parts.size() == 2)
        if (auto v = find(lower(parts[0]) + "-" + upper(parts[1]))) return *v;
    if (!parts.empty())
        if (auto v = find(lower(parts[0]))) return *v;
    return defaultPromptId;
}

}  // namespace ostrel
