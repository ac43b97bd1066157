// The online diarizer's speaker database: its two thresholds follow the clustering threshold
// (a voice joins a speaker below 1.2 times it, and refines the speaker's embedding below 0.8
// times it), and a refinement keeps nine tenths of the speaker's mean embedding.

#include <gtest/gtest.h>

#include <cmath>

#include "speech/Diarizer/Clustering/SpeakerManager.hpp"
#include "speech/Diarizer/Core/DiarizerManager.hpp"

using namespace ostrel;

namespace {

std::vector<float> unitAt(std::size_t n, std::vector<std::pair<std::size_t, float>> values) {
    std::vector<float> v(n, 0.0f);
    double norm = 0;
    for (auto [i, x] : values) v[i] = x, norm += double(x) * x;
    for (auto& x : v) x = static_cast<float>(x / std::sqrt(norm));
    return v;
}

}  // namespace

TEST(OnlineSpeakerDatabase, ItsThresholdsFollowTheClusteringThreshold) {
    for (float t : {0.5f, 0.7f, 0.9f}) {
        DiarizerConfig config;
        config.clusteringThreshold = t;
        const DiarizerManager manager(config);
        EXPECT_FLOAT_EQ(manager.speakerManager.speakerThreshold, t * 1.2f) << t;
        EXPECT_FLOAT_EQ(manager.speakerManager.embeddingThreshold, t * 0.8f) << t;
    }
    // The two durations come from the configuration as they are.
    DiarizerConfig config;
    config.minSpeechDuration = 1.5f;
    config.minEmbeddingUpdateDuration = 3.5f;
    const DiarizerManager manager(config);
    EXPECT_EQ(manager.speakerManager.minSpeechDuration, 1.5f);
    EXPECT_EQ(manager.speakerManager.minEmbeddingUpdateDuration, 3.5f);
}

TEST(OnlineSpeakerDatabase, ARefinementKeepsNineTenthsOfTheSpeakersMeanEmbedding) {
    SpeakerManager database(0.84f, 0.56f, 1.0f, 2.0f);
    const auto first = database.assignSpeaker(unitAt(256, {{0, 1.0f}}), 3.0f);
    ASSERT_TRUE(first);
    // Close to the speaker (cosine distance about 0.03, below the embedding threshold).
    const auto close = unitAt(256, {{0, 1.0f}, {1, 0.25f}});
    const auto again = database.assignSpeaker(close, 3.0f);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), first->id());
    const auto refined = database.getSpeaker(first->id())->currentEmbedding;
    // The stored embeddings' normalised mean, then normalise(0.9 mean + 0.1 close).
    const double m0 = (1.0 + close[0]) / 2, m1 = close[1] / 2, mn = std::sqrt(m0 * m0 + m1 * m1);
    const double a = 0.9 * m0 / mn + 0.1 * close[0], b = 0.9 * m1 / mn + 0.1 * close[1], n = std::sqrt(a * a + b * b);
    EXPECT_NEAR(refined[0], a / n, 1e-5);
    EXPECT_NEAR(refined[1], b / n, 1e-5);

    // Farther (about 0.6, between the two thresholds): the speaker takes the voice unrefined.
    const auto far = unitAt(256, {{0, 0.3f}, {1, 0.95f}});
    const auto joined = database.assignSpeaker(far, 3.0f);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->id(), first->id());
    EXPECT_EQ(database.getSpeaker(first->id())->currentEmbedding, refined);
}
