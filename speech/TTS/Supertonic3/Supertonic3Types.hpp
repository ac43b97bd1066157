#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/TTS/Supertonic3/Supertonic3Constants.hpp"

namespace ostrel {

// The model configuration read from "tts.json"; without one, the published sizes.
struct Supertonic3Config {
    struct AEConfig {
        std::int64_t sampleRate = Supertonic3Constants::sampleRate;
        std::int64_t baseChunkSize = Supertonic3Constants::baseChunkSize;
        bool operator==(const AEConfig&) const = default;
    };
    struct TTLConfig {
        std::int64_t chunkCompressFactor = Supertonic3Constants::chunkCompressFactor;
        std::int64_t latentDim = Supertonic3Constants::latentDim;
        bool operator==(const TTLConfig&) const = default;
    };
    AEConfig ae;
    TTLConfig ttl;

    // The largest values a model set may name: every one divides or sizes the latent, and within
    // these bounds no product of them overflows.
    struct Limits {
        static constexpr std::int64_t maxSampleRate = 384000;
        static constexpr std::int64_t maxBaseChunkSize = 65536;
        static constexpr std::int64_t maxChunkCompressFactor = 256;
        static constexpr std::int64_t maxLatentDim = 4096;
        static constexpr std::int64_t maxChannels = 65536;  // latent_dim x chunk_compress_factor
    };
    // A number in the file that is no whole number of 64 bits; the text names the field.
    struct InvalidValue : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static Supertonic3Config defaults() { return {}; }
    // Throws InvalidValue for a number that is no whole 64-bit number, and std::exception (the JSON
    // decoder's own) when a key is missing or mistyped.
    static Supertonic3Config decode(const std::string& json);
    // What is wrong with a decoded configuration (a value below 1 or above its limit, or too many
    // latent channels), or nothing.
    std::optional<std::string> problem() const;
    std::string encode() const;
    bool operator==(const Supertonic3Config&) const = default;
};

enum class Supertonic3Quantization { int8, int6, int4 };

namespace supertonic3 {
std::string rawValue(Supertonic3Quantization q);
std::optional<Supertonic3Quantization> quantizationFromRawValue(const std::string& text);
const std::vector<Supertonic3Quantization>& allQuantizations();
}  // namespace supertonic3

// Which vector-estimator model(s) synthesis uses.
struct Supertonic3VectorEstimator {
    enum class Kind { dynamic, aneBucketed, fp16Dynamic };
    Kind kind = Kind::aneBucketed;
    Supertonic3Quantization quantization = Supertonic3Quantization::int4;  // unused for fp16Dynamic

    static Supertonic3VectorEstimator dynamic(Supertonic3Quantization q) { return {Kind::dynamic, q}; }
    static Supertonic3VectorEstimator aneBucketed(Supertonic3Quantization q) { return {Kind::aneBucketed, q}; }
    static Supertonic3VectorEstimator fp16Dynamic() { return {Kind::fp16Dynamic, Supertonic3Quantization::int4}; }
    static Supertonic3VectorEstimator defaultValue() { return aneBucketed(Supertonic3Quantization::int4); }

    // "dyn-<q>", "ane-<q>", or none for the float16 model.
    std::optional<std::string> downloadVariant() const;
    bool operator==(const Supertonic3VectorEstimator& o) const {
        return kind == o.kind && (kind == Kind::fp16Dynamic || quantization == o.quantization);
    }
};

enum class Supertonic3Voice { f1, f2, f3, f4, f5, m1, m2, m3, m4, m5 };

namespace supertonic3 {
std::string rawValue(Supertonic3Voice v);  // "F1" ... "M5"
// Exact, upper case only.
std::optional<Supertonic3Voice> voiceFromRawValue(const std::string& text);
// Any case.
std::optional<Supertonic3Voice> voiceFromName(const std::string& name);
// "voice_styles/<raw value>.json"
std::string fileName(Supertonic3Voice v);
const std::vector<Supertonic3Voice>& allVoices();
inline constexpr Supertonic3Voice defaultVoice = Supertonic3Voice::m1;
}  // namespace supertonic3

// A loaded voice style: the text-encoder and duration-predictor style tensors.
struct Supertonic3VoiceStyle {
    std::string name;
    std::vector<float> ttlValues;
    std::vector<std::int64_t> ttlDims;
    std::vector<float> dpValues;
    std::vector<std::int64_t> dpDims;

    // Throws Supertonic3Error (voiceStyleLoadFailed, voiceStyleShapeMismatch).
    static Supertonic3VoiceStyle load(const std::filesystem::path& url);
    static std::vector<float> flatten(const std::vector<std::vector<std::vector<float>>>& data,
                                      const std::vector<std::int64_t>& dims);
};

}  // namespace ostrel
