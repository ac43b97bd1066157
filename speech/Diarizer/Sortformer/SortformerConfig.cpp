#include "speech/Diarizer/Sortformer/SortformerConfig.hpp"

#include <algorithm>

namespace ostrel {

using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;

SortformerConfig SortformerConfig::make(std::optional<Variant> modelVariant, ModelPrecision precision,
                                        std::int64_t chunkLen, std::int64_t chunkLeftContext,
                                        std::int64_t chunkRightContext, std::int64_t fifoLen,
                                        std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod,
                                        float silenceThreshold, std::int64_t spkcacheSilFramesPerSpk,
                                        float predScoreThreshold, float scoresBoostLatest, float strongBoostRate,
                                        float weakBoostRate, float minPosScoresRate, bool debugMode) {
    SortformerConfig c;
    c.modelVariant = modelVariant;
    c.precision = precision;
    c.chunkLen = std::max<std::int64_t>(1, chunkLen);
    c.chunkLeftContext = chunkLeftContext;
    c.chunkRightContext = chunkRightContext;
    c.fifoLen = fifoLen;
    c.spkcacheSilFramesPerSpk = spkcacheSilFramesPerSpk;
    c.spkcacheLen = std::max(spkcacheLen, (spkcacheSilFramesPerSpk + 1) * c.numSpeakers);
    c.spkcacheUpdatePeriod = std::max(std::min(fifoLen + c.chunkLen, spkcacheUpdatePeriod), c.chunkLen);
    c.silenceThreshold = silenceThreshold;
    c.predScoreThreshold = predScoreThreshold;
    c.scoresBoostLatest = scoresBoostLatest;
    c.strongBoostRate = strongBoostRate;
    c.weakBoostRate = weakBoostRate;
    c.minPosScoresRate = minPosScoresRate;
    c.debugMode = debugMode;
    return c;
}

namespace {
SortformerConfig presetOf(Variant v, std::int64_t chunkLen, std::int64_t right, std::int64_t fifo,
                          std::int64_t period) {
    return SortformerConfig::make(v, ModelPrecision::fp16, chunkLen, 1, right, fifo, 188, period, 0.2f, 3, 0.25f,
                                  0.05f, 0.75f, 1.5f, 0.5f, false);
}
}  // namespace

SortformerConfig SortformerConfig::preset(Variant v) {
    switch (v) {
        case Variant::fastV2: return presetOf(v, 6, 7, 40, 31);
        case Variant::fastV2_1: return presetOf(v, 6, 7, 40, 31);
        case Variant::balancedV2: return presetOf(v, 6, 7, 188, 144);
        case Variant::balancedV2_1: return presetOf(v, 6, 7, 188, 144);
        case Variant::highContextV2: return presetOf(v, 340, 40, 40, 340);
        case Variant::highContextV2_1: return presetOf(v, 340, 40, 40, 340);
        case Variant::efficientV2_1: return presetOf(v, 25, 7, 40, 31);
    }
    return presetOf(Variant::fastV2_1, 6, 7, 40, 31);
}

SortformerConfig SortformerConfig::defaultConfig() { return preset(Variant::fastV2_1); }
SortformerConfig SortformerConfig::fastV2() { return preset(Variant::fastV2); }
SortformerConfig SortformerConfig::fastV2_1() { return preset(Variant::fastV2_1); }
SortformerConfig SortformerConfig::balancedV2() { return preset(Variant::balancedV2); }
SortformerConfig SortformerConfig::balancedV2_1() { return preset(Variant::balancedV2_1); }
SortformerConfig SortformerConfig::highContextV2() { return preset(Variant::highContextV2); }
SortformerConfig SortformerConfig::highContextV2_1() { return preset(Variant::highContextV2_1); }
SortformerConfig SortformerConfig::efficientV2_1() { return preset(Variant::efficientV2_1); }

float SortformerConfig::frameDurationSeconds() const {
    return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
}

std::string toString(Variant v) {
    switch (v) {
        case Variant::fastV2: return "fastV2";
        case Variant::fastV2_1: return "fastV2_1";
        case Variant::balancedV2: return "balancedV2";
        case Variant::balancedV2_1: return "balancedV2_1";
        case Variant::highContextV2: return "highContextV2";
        case Variant::highContextV2_1: return "highContextV2_1";
        case Variant::efficientV2_1: return "efficientV2_1";
    }
    return "fastV2_1";
}

std::optional<Variant> sortformerVariantFromString(const std::string& text) {
    for (Variant v : {Variant::fastV2, Variant::fastV2_1, Variant::balancedV2, Variant::balancedV2_1,
                      Variant::highContextV2, Variant::highContextV2_1, Variant::efficientV2_1})
        if (toString(v) == text) return v;
    return std::nullopt;
}

}  // namespace ostrel
