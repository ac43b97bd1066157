#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

namespace ModelNames::Sortformer {

enum class ModelPrecision { fp16, palettized };

enum class Variant { fastV2, fastV2_1, balancedV2, balancedV2_1, highContextV2, highContextV2_1, efficientV2_1 };

}  // namespace ModelNames::Sortformer

// Geometry of the streaming Sortformer pipeline: chunk sizes, the memory of the speaker cache
// and FIFO, the thresholds of cache compression and the fixed front-end constants. Counts are
// in model frames (8 mel frames, 80 ms) unless named otherwise. The fields marked fixed belong
// to the published models and are not meant to be changed.
struct SortformerConfig {
    std::optional<ModelNames::Sortformer::Variant> modelVariant;  // fixed; none for a custom geometry
    ModelNames::Sortformer::ModelPrecision precision = ModelNames::Sortformer::ModelPrecision::fp16;
    std::int64_t numSpeakers = 4;        // fixed
    std::int64_t preEncoderDims = 512;   // fixed
    std::int64_t subsamplingFactor = 8;  // fixed
    std::int64_t chunkLen = 6;
    std::int64_t chunkLeftContext = 1;
    std::int64_t chunkRightContext = 7;
    std::int64_t fifoLen = 40;
    std::int64_t spkcacheLen = 188;
    std::int64_t spkcacheUpdatePeriod = 31;
    std::int64_t spkcacheSilFramesPerSpk = 3;
    bool debugMode = false;
    std::int64_t sampleRate = 16000;  // fixed
    std::int64_t melWindow = 400;     // fixed
    std::int64_t melStride = 160;     // fixed
    std::int64_t melFeatures = 128;   // fixed
    float silenceThreshold = 0.2f;
    float predScoreThreshold = 0.25f;
    float scoresBoostLatest = 0.05f;
    float strongBoostRate = 0.75f;
    float weakBoostRate = 1.5f;
    float minPosScoresRate = 0.5f;
    std::int64_t maxIndex = 99999;  // fixed

    // The initialiser: keeps chunkLen at least 1, the cache large enough for the silence rows
    // of every speaker plus one, and the update period within fifoLen + chunkLen and at least chunkLen.
    static SortformerConfig make(std::optional<ModelNames::Sortformer::Variant> modelVariant,
                                 ModelNames::Sortformer::ModelPrecision precision, std::int64_t chunkLen,
                                 std::int64_t chunkLeftContext, std::int64_t chunkRightContext, std::int64_t fifoLen,
                                 std::int64_t spkcacheLen, std::int64_t spkcacheUpdatePeriod, float silenceThreshold,
                                 std::int64_t spkcacheSilFramesPerSpk, float predScoreThreshold,
                                 float scoresBoostLatest, float strongBoostRate, float weakBoostRate,
                                 float minPosScoresRate, bool debugMode);

    // One preset per published model; defaultConfig() is fastV2_1().
    static SortformerConfig defaultConfig();
    static SortformerConfig fastV2();
    static SortformerConfig fastV2_1();
    static SortformerConfig balancedV2();
    static SortformerConfig balancedV2_1();
    static SortformerConfig highContextV2();
    static SortformerConfig highContextV2_1();
    static SortformerConfig efficientV2_1();
    static SortformerConfig preset(ModelNames::Sortformer::Variant variant);

    // Seconds per model frame, computed in single precision (0.08).
    float frameDurationSeconds() const;
    // Seconds of audio the first chunk needs: its core and its right context. Shorter audio
    // gives no frame at all.
    float firstChunkSeconds() const {
        return frameDurationSeconds() * static_cast<float>(chunkLen + chunkRightContext);
    }
    // Mel frames of one chunk with both contexts (112 by default).
    std::int64_t chunkMelFrames() const { return (chunkLen + chunkLeftContext + chunkRightContext) * subsamplingFactor; }
    // Mel frames of a chunk's core (48 by default).
    std::int64_t coreFrames() const { return chunkLen * subsamplingFactor; }
    bool isCompatible(const SortformerConfig& other) const {
        return chunkMelFrames() == other.chunkMelFrames() && fifoLen == other.fifoLen &&
               spkcacheLen == other.spkcacheLen;
    }
};

// The case name of a variant ("fastV2_1"), and back.
std::string toString(ModelNames::Sortformer::Variant variant);
std::optional<ModelNames::Sortformer::Variant> sortformerVariantFromString(const std::string& text);

}  // namespace ostrel
