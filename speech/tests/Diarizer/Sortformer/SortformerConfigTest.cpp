#include <gtest/gtest.h>

#include "speech/Diarizer/Sortformer/SortformerConfig.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Diarizer/Sortformer/SortformerStreamingState.hpp"
#include "speech/ModelNames.hpp"

using namespace ostrel;
using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;

namespace {
SortformerConfig custom(std::int64_t chunkLen, std::int64_t fifoLen, std::int64_t cacheLen, std::int64_t period,
                        std::int64_t silence = 3) {
    return SortformerConfig::make(std::nullopt, ModelPrecision::fp16, chunkLen, 1, 7, fifoLen, cacheLen, period, 0.2f,
                                  silence, 0.25f, 0.05f, 0.75f, 1.5f, 0.5f, false);
}
}  // namespace

TEST(SortformerConfig, InitialiserKeepsTheGeometryWorkable) {
    struct Case {
        SortformerConfig config;
        std::int64_t chunkLen, spkcacheLen, period;
    } cases[] = {
        {custom(0, 40, 188, 31), 1, 188, 31},
        {custom(6, 40, 10, 31), 6, 16, 31},
        {custom(6, 40, 188, 100), 6, 188, 46},
        {custom(6, 40, 188, 2), 6, 188, 6},
        {custom(6, 40, 10, 31, 5), 6, 24, 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.config.chunkLen, c.chunkLen);
        EXPECT_EQ(c.config.spkcacheLen, c.spkcacheLen);
        EXPECT_EQ(c.config.spkcacheUpdatePeriod, c.period);
    }
}

TEST(SortformerConfig, PresetsAndDerivedValues) {
    const auto d = SortformerConfig::defaultConfig();
    EXPECT_EQ(d.modelVariant, Variant::fastV2_1);
    EXPECT_FLOAT_EQ(d.frameDurationSeconds(), 0.08f);
    EXPECT_EQ(d.chunkMelFrames(), 112);
    EXPECT_EQ(d.coreFrames(), 48);
    EXPECT_EQ(SortformerConfig::highContextV2().chunkMelFrames(), 3048);
    EXPECT_EQ(SortformerConfig::balancedV2_1().fifoLen, 188);
    EXPECT_EQ(SortformerConfig::balancedV2_1().spkcacheUpdatePeriod, 144);
    EXPECT_EQ(SortformerConfig::efficientV2_1().chunkLen, 25);
    EXPECT_EQ(SortformerConfig::highContextV2_1().spkcacheUpdatePeriod, 340);
    EXPECT_TRUE(d.isCompatible(SortformerConfig::fastV2()));
    EXPECT_FALSE(d.isCompatible(SortformerConfig::balancedV2()));
    for (auto v : {Variant::fastV2, Variant::fastV2_1, Variant::balancedV2, Variant::balancedV2_1, Variant::highContextV2,
                   Variant::highContextV2_1, Variant::efficientV2_1}) {
        EXPECT_EQ(SortformerConfig::preset(v).modelVariant, v);
        EXPECT_EQ(sortformerVariantFromString(toString(v)), v);
    }
}

TEST(SortformerConfig, EveryPresetHasItsPublishedGeometryAndThresholds) {
    struct Case {
        SortformerConfig config;
        Variant variant;
        std::int64_t chunkLen, right, fifo, period;
    } published[] = {
        {SortformerConfig::defaultConfig(), Variant::fastV2_1, 6, 7, 40, 31},
        {SortformerConfig::fastV2(), Variant::fastV2, 6, 7, 40, 31},
        {SortformerConfig::fastV2_1(), Variant::fastV2_1, 6, 7, 40, 31},
        {SortformerConfig::balancedV2(), Variant::balancedV2, 6, 7, 188, 144},
        {SortformerConfig::balancedV2_1(), Variant::balancedV2_1, 6, 7, 188, 144},
        {SortformerConfig::highContextV2(), Variant::highContextV2, 340, 40, 40, 340},
        {SortformerConfig::highContextV2_1(), Variant::highContextV2_1, 340, 40, 40, 340},
        {SortformerConfig::efficientV2_1(), Variant::efficientV2_1, 25, 7, 40, 31},
    };
    // The model names' default configuration of a variant and a plainly made configuration (the
    // declared defaults, which are the default preset's) must agree with the presets too.
    std::vector<Case> cases(std::begin(published), std::end(published));
    for (const auto& c : published) cases.push_back({ModelNames::Sortformer::defaultConfiguration(c.variant), c.variant, c.chunkLen, c.right, c.fifo, c.period});
    auto plain = SortformerConfig{};
    EXPECT_FALSE(plain.modelVariant);
    plain.modelVariant = Variant::fastV2_1;
    cases.push_back({plain, Variant::fastV2_1, 6, 7, 40, 31});
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.variant));
        const auto& k = c.config;
        EXPECT_EQ(k.modelVariant, c.variant);
        EXPECT_EQ(k.precision, ModelPrecision::fp16);
        EXPECT_EQ(k.chunkLen, c.chunkLen);
        EXPECT_EQ(k.chunkLeftContext, 1);
        EXPECT_EQ(k.chunkRightContext, c.right);
        EXPECT_EQ(k.fifoLen, c.fifo);
        EXPECT_EQ(k.spkcacheLen, 188);
        EXPECT_EQ(k.spkcacheUpdatePeriod, c.period);
        EXPECT_EQ(k.spkcacheSilFramesPerSpk, 3);
        EXPECT_EQ(k.numSpeakers, 4);
        EXPECT_EQ(k.preEncoderDims, 512);
        EXPECT_EQ(k.subsamplingFactor, 8);
        EXPECT_FLOAT_EQ(k.silenceThreshold, 0.2f);
        EXPECT_FLOAT_EQ(k.predScoreThreshold, 0.25f);
        EXPECT_FLOAT_EQ(k.scoresBoostLatest, 0.05f);
        EXPECT_FLOAT_EQ(k.strongBoostRate, 0.75f);
        EXPECT_FLOAT_EQ(k.weakBoostRate, 1.5f);
        EXPECT_FLOAT_EQ(k.minPosScoresRate, 0.5f);
        EXPECT_FALSE(k.debugMode);
        EXPECT_EQ(k.sampleRate, 16000);
        EXPECT_EQ(k.melWindow, 400);
        EXPECT_EQ(k.melStride, 160);
        EXPECT_EQ(k.melFeatures, 128);
        EXPECT_EQ(k.maxIndex, 99999);
        EXPECT_FLOAT_EQ(k.firstChunkSeconds(), 0.08f * static_cast<float>(c.chunkLen + c.right));
    }
    // Compatibility is the chunk's mel frames, the FIFO and the cache; a cache of another size differs.
    EXPECT_FALSE(custom(6, 40, 188, 31).isCompatible(custom(6, 40, 200, 31)));
    EXPECT_TRUE(custom(6, 40, 188, 31).isCompatible(custom(6, 40, 188, 20)));
    EXPECT_FALSE(sortformerVariantFromString("fastV3"));
    EXPECT_FALSE(sortformerVariantFromString("FastV2_1"));
}

TEST(SortformerConfig, ErrorDescriptions) {
    EXPECT_STREQ(SortformerError::notInitialized().what(), "Sortformer diarizer not initialized. Call initialize() first.");
    EXPECT_STREQ(SortformerError::invalidAudioData().what(), "Invalid audio data provided.");
    EXPECT_STREQ(SortformerError::insufficientPredsLength("x").what(), "Insufficient preds length: x");
    EXPECT_STREQ(SortformerError::modelLoadFailed("y").what(), "Failed to load Sortformer model: y");
    EXPECT_STREQ(SortformerError::configurationError("z").what(), "Configuration error: z");
}

TEST(SortformerStreamingState, APlainStateIsEmpty) {
    const SortformerStreamingState s;
    EXPECT_EQ(s.spkcacheLength, 0);
    EXPECT_EQ(s.fifoLength, 0);
    EXPECT_EQ(s.silenceFrameCount, 0);
    EXPECT_TRUE(s.spkcache.empty());
    EXPECT_TRUE(s.fifo.empty());
    EXPECT_FALSE(s.spkcachePreds);
    EXPECT_FALSE(s.fifoPreds);
    const SortformerStreamingState sized(SortformerConfig::defaultConfig());
    EXPECT_EQ(sized.spkcacheLength, 0);
    EXPECT_EQ(sized.fifoLength, 0);
    EXPECT_EQ(sized.silenceFrameCount, 0);
}

TEST(SortformerStreamingState, EmptyStateAndCleanup) {
    SortformerStreamingState s(SortformerConfig::defaultConfig());
    EXPECT_EQ(s.meanSilenceEmbedding, std::vector<float>(512, 0.0f));
    EXPECT_GE(s.spkcache.capacity(), (188u + 31u) * 512u);
    EXPECT_GE(s.fifo.capacity(), 46u * 512u);
    EXPECT_FALSE(s.spkcachePreds);
    EXPECT_FALSE(s.fifoPreds);
    s.spkcacheLength = 3;
    s.fifoLength = 2;
    s.silenceFrameCount = 1;
    s.fifo.assign(2 * 512, 1.0f);
    s.spkcachePreds = std::vector<float>(12, 0.5f);
    s.fifoPreds = std::vector<float>(8, 0.5f);
    s.cleanup();
    EXPECT_TRUE(s.meanSilenceEmbedding.empty());
    EXPECT_TRUE(s.fifo.empty());
    EXPECT_EQ(s.spkcacheLength, 0);
    EXPECT_EQ(s.fifoLength, 0);
    EXPECT_EQ(s.silenceFrameCount, 0);
    EXPECT_FALSE(s.spkcachePreds);
    EXPECT_FALSE(s.fifoPreds);
}

TEST(SortformerFeatureLoader, CutsChunksWithFullRightContext) {
    const auto config = SortformerConfig::defaultConfig();
    // (count + 112) / 160 + 1 centre-padded frames: 16,368 samples give 104, one fewer sample 103.
    SortformerFeatureLoader tooShort(config, std::vector<float>(16367 - 160, 0.01f));
    EXPECT_EQ(tooShort.numChunks(), 0);
    EXPECT_FALSE(tooShort.next());
    const SortformerFeatureLoader::Chunk none;
    EXPECT_EQ(none.chunkLength, 0);
    EXPECT_EQ(none.leftOffset, 0);
    EXPECT_EQ(none.rightOffset, 0);
    EXPECT_TRUE(none.chunkFeatures.empty());
    SortformerFeatureLoader exact(config, std::vector<float>(16368, 0.01f));
    ASSERT_EQ(exact.featLength(), 104);
    auto first = exact.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->chunkLength, 104);
    EXPECT_EQ(first->leftOffset, 0);
    EXPECT_EQ(first->rightOffset, 56);
    EXPECT_EQ(first->chunkFeatures.size(), 104u * 128u);
    EXPECT_FALSE(exact.next());

    SortformerFeatureLoader longer(config, std::vector<float>(64000, 0.01f));
    ASSERT_TRUE(longer.next());
    auto second = longer.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->leftOffset, 8);
    EXPECT_EQ(second->chunkLength, 112);
    EXPECT_EQ(longer.numChunks(), (401 - 56) / 48);
}
