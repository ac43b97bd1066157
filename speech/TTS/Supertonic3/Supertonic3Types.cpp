#include "speech/TTS/Supertonic3/Supertonic3Types.hpp"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "speech/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "speech/TTS/Supertonic3/Supertonic3Error.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ostrel {

namespace {

// A number that is no whole number of 64 bits (a fraction, 1e30, 2^64) cannot be handed to the
// integer fields: it is refused by name instead of being wrapped or truncated.
std::int64_t wholeNumber(const json& j, const char* group, const char* key) {
    const auto& v = j.at(group).at(key);
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return v.get<std::int64_t>();
    if (v.is_number()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) return static_cast<std::int64_t>(d);
        throw Supertonic3Config::InvalidValue(std::string("\"") + group + "." + key + "\" is " + v.dump() +
                                              ", it must be a whole number");
    }
    return v.get<std::int64_t>();  // the decoder's own type error
}

}  // namespace

Supertonic3Config Supertonic3Config::decode(const std::string& text) {
    const auto j = json::parse(text);
    Supertonic3Config c;
    c.ae.sampleRate = wholeNumber(j, "ae", "sample_rate");
    c.ae.baseChunkSize = wholeNumber(j, "ae", "base_chunk_size");
    c.ttl.chunkCompressFactor = wholeNumber(j, "ttl", "chunk_compress_factor");
    c.ttl.latentDim = wholeNumber(j, "ttl", "latent_dim");
    return c;
}

std::optional<std::string> Supertonic3Config::problem() const {
    using L = Supertonic3Config::Limits;
    const std::tuple<const char*, std::int64_t, std::int64_t> values[] = {
        {"ae.sample_rate", ae.sampleRate, L::maxSampleRate},
        {"ae.base_chunk_size", ae.baseChunkSize, L::maxBaseChunkSize},
        {"ttl.chunk_compress_factor", ttl.chunkCompressFactor, L::maxChunkCompressFactor},
        {"ttl.latent_dim", ttl.latentDim, L::maxLatentDim}};
    for (const auto& [key, value, most] : values) {
        if (value < 1) return std::string("\"") + key + "\" is " + std::to_string(value) + ", it must be at least 1";
        if (value > most)
            return std::string("\"") + key + "\" is " + std::to_string(value) + ", it must be at most " +
                   std::to_string(most);
    }
    // Each factor is bounded above, so the products fit; the channels are bounded on their own.
    const std::int64_t channels = ttl.latentDim * ttl.chunkCompressFactor;
    if (channels > L::maxChannels)
        return "\"ttl.latent_dim\" x \"ttl.chunk_compress_factor\" is " + std::to_string(channels) +
               " latent channels, it must be at most " + std::to_string(L::maxChannels);
    return std::nullopt;
}

std::string Supertonic3Config::encode() const {
    json j;
    j["ae"] = {{"sample_rate", ae.sampleRate}, {"base_chunk_size", ae.baseChunkSize}};
    j["ttl"] = {{"chunk_compress_factor", ttl.chunkCompressFactor}, {"latent_dim", ttl.latentDim}};
    return j.dump();
}

namespace supertonic3 {

std::string rawValue(Supertonic3Quantization q) {
    switch (q) {
        case Supertonic3Quantization::int8: return "int8";
        case Supertonic3Quantization::int6: return "int6";
        case Supertonic3Quantization::int4: return "int4";
    }
    return "int4";
}

std::optional<Supertonic3Quantization> quantizationFromRawValue(const std::string& text) {
    for (auto q : allQuantizations())
        if (rawValue(q) == text) return q;
    return std::nullopt;
}

const std::vector<Supertonic3Quantization>& allQuantizations() {
    static const std::vector<Supertonic3Quantization> all{Supertonic3Quantization::int8, Supertonic3Quantization::int6,
                                                          Supertonic3Quantization::int4};
    return all;
}

const std::vector<Supertonic3Voice>& allVoices() {
    using V = Supertonic3Voice;
    static const std::vector<V> all{V::f1, V::f2, V::f3, V::f4, V::f5, V::m1, V::m2, V::m3, V::m4, V::m5};
    return all;
}

std::string rawValue(Supertonic3Voice v) {
    const int i = static_cast<int>(v);
    return std::string(1, i < 5 ? 'F' : 'M') + std::to_string(i % 5 + 1);
}

std::optional<Supertonic3Voice> voiceFromRawValue(const std::string& text) {
    for (auto v : allVoices())
        if (rawValue(v) == text) return v;
    return std::nullopt;
}

std::optional<Supertonic3Voice> voiceFromName(const std::string& name) {
    std::string upper = name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return voiceFromRawValue(upper);
}

std::string fileName(Supertonic3Voice v) { return "voice_styles/" + rawValue(v) + ".json"; }

}  // namespace supertonic3

std::optional<std::string> Supertonic3VectorEstimator::downloadVariant() const {
    switch (kind) {
        case Kind::dynamic: return "dyn-" + supertonic3::rawValue(quantization);
        case Kind::aneBucketed: return "ane-" + supertonic3::rawValue(quantization);
        case Kind::fp16Dynamic: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<float> Supertonic3VoiceStyle::flatten(const std::vector<std::vector<std::vector<float>>>& data,
                                                  const std::vector<std::int64_t>& dims) {
    std::int64_t product = 1;
    for (auto d : dims) product *= d;
    std::vector<float> out;
    out.reserve(product < 0 ? 0 : std::size_t(product));
    for (const auto& outer : data)
        for (const auto& row : outer) out.insert(out.end(), row.begin(), row.end());
    return out;
}

namespace {

struct Component {
    std::vector<std::vector<std::vector<float>>> data;
    std::vector<std::int64_t> dims;
    std::string type;
};

Component component(const json& j, const char* key) {
    const auto& c = j.at(key);
    return {c.at("data").get<std::vector<std::vector<std::vector<float>>>>(), c.at("dims").get<std::vector<std::int64_t>>(),
            c.at("type").get<std::string>()};
}

}  // namespace

Supertonic3VoiceStyle Supertonic3VoiceStyle::load(const fs::path& url) {
    std::ifstream in(url, std::ios::binary);
    std::ostringstream buffer;
    if (in) buffer << in.rdbuf();
    if (!in) throw Supertonic3Error::voiceStyleLoadFailed(url.string(), "the file could not be read");
    Component ttl, dp;
    try {
        const auto j = json::parse(buffer.str());
        ttl = component(j, "style_ttl");
        dp = component(j, "style_dp");
    } catch (const std::exception& e) {
        throw Supertonic3Error::voiceStyleLoadFailed(url.string(), std::string("decode: ") + e.what());
    }
    using K = Supertonic3Constants;
    const std::vector<std::int64_t> ttlShape{1, K::ttlStyleTokens, K::ttlStyleDim}, dpShape{1, K::dpStyleTokens, K::dpStyleDim};
    if (ttl.dims != ttlShape) throw Supertonic3Error::voiceStyleShapeMismatch("style_ttl", ttlShape, ttl.dims);
    if (dp.dims != dpShape) throw Supertonic3Error::voiceStyleShapeMismatch("style_dp", dpShape, dp.dims);
    return {url.stem().string(), flatten(ttl.data, ttl.dims), ttl.dims, flatten(dp.data, dp.dims), dp.dims};
}

}  // namespace ostrel
