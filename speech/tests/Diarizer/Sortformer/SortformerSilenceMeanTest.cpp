// The silence profile is the running mean of the embeddings of every frame whose speaker
// probabilities sum below the silence threshold, kept over calls.

#include <gtest/gtest.h>

#include "speech/Diarizer/Sortformer/SortformerStateUpdater.hpp"
#include "speech/ModelNames.hpp"

using namespace ostrel;

TEST(SortformerSilenceMean, TheProfileIsTheMeanOfAllSilentFramesAcrossCalls) {
    const auto config = SortformerConfig::defaultConfig();
    const std::int64_t S = config.numSpeakers, D = config.preEncoderDims;
    SortformerStateUpdater u(config);
    SortformerStreamingState state(config);
    // Three frames, the middle one speech; the silent ones differ in every dimension.
    std::vector<float> embs(static_cast<std::size_t>(3 * D));
    for (std::int64_t d = 0; d < D; ++d) {
        embs[d] = 1.0f + static_cast<float>(d);
        embs[D + d] = 100.0f;
        embs[2 * D + d] = 5.0f - static_cast<float>(d);
    }
    std::vector<float> preds(static_cast<std::size_t>(3 * S), 0.0f);
    preds[S] = 0.9f;
    u.updateSilenceProfile(state, embs.data(), embs.size(), preds.data(), preds.size(), 3);
    EXPECT_EQ(state.silenceFrameCount, 2);
    for (std::int64_t d : {std::int64_t{0}, std::int64_t{7}, D - 1})
        EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[static_cast<std::size_t>(d)], 3.0f) << d;  // (1 + d + 5 - d) / 2
    // A later silent frame joins the same mean with weight one third.
    const std::vector<float> later(static_cast<std::size_t>(D), 9.0f);
    const std::vector<float> quiet(static_cast<std::size_t>(S), 0.0f);
    u.updateSilenceProfile(state, later.data(), later.size(), quiet.data(), quiet.size(), 1);
    EXPECT_EQ(state.silenceFrameCount, 3);
    EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[0], 5.0f);  // (2 * 3 + 9) / 3
}

TEST(SortformerSilenceMean, EveryVariantCallsAFrameSilentBelowOneFifth) {
    // Probabilities summing to 0.19 are silence, 0.21 speech, whichever way the configuration is made.
    for (const auto variant : ModelNames::Sortformer::allVariants()) {
        const auto config = ModelNames::Sortformer::defaultConfiguration(variant);
        const std::int64_t S = config.numSpeakers, D = config.preEncoderDims;
        SortformerStateUpdater u(config);
        SortformerStreamingState state(config);
        std::vector<float> embs(static_cast<std::size_t>(2 * D), 1.0f);
        std::vector<float> preds(static_cast<std::size_t>(2 * S), 0.0f);
        preds[0] = 0.19f;
        preds[static_cast<std::size_t>(S)] = 0.21f;
        u.updateSilenceProfile(state, embs.data(), embs.size(), preds.data(), preds.size(), 2);
        EXPECT_EQ(state.silenceFrameCount, 1) << ModelNames::Sortformer::name(variant);
    }
}

TEST(SortformerSilenceMean, ProbabilitiesAndEmbeddingValuesPastTheirArraysCountAsAbsent) {
    const auto config = SortformerConfig::defaultConfig();
    const std::int64_t S = config.numSpeakers, D = config.preEncoderDims;
    SortformerStateUpdater u(config);
    SortformerStreamingState state(config);
    // Two frames of embeddings, all 4 in the first and 8 in the second, but only the first frame's
    // probabilities (speech) and the second frame's first half of its embedding given: the second
    // frame has no probabilities, so it is silence, and only its given values join the mean.
    std::vector<float> embs(static_cast<std::size_t>(2 * D), 4.0f);
    for (std::int64_t d = 0; d < D; ++d) embs[static_cast<std::size_t>(D + d)] = 8.0f;
    // The values past the count given would make the second frame speech if they were read.
    std::vector<float> preds(static_cast<std::size_t>(2 * S), 0.9f);
    state.meanSilenceEmbedding.assign(static_cast<std::size_t>(D), 1.0f);
    u.updateSilenceProfile(state, embs.data(), static_cast<std::size_t>(D + D / 2), preds.data(),
                           static_cast<std::size_t>(S), 2);
    EXPECT_EQ(state.silenceFrameCount, 1);
    EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[0], 8.0f);
    EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[static_cast<std::size_t>(D / 2 - 1)], 8.0f);
    EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[static_cast<std::size_t>(D / 2)], 1.0f);
    EXPECT_FLOAT_EQ(state.meanSilenceEmbedding[static_cast<std::size_t>(D - 1)], 1.0f);
}
