// The warm start's agglomerative clustering compares directions: each embedding is made unit
// length first, so a loud and a quiet take of one voice are one cluster and two voices of the
// same loudness are two.

#include <gtest/gtest.h>

#include "speech/Diarizer/Offline/Clustering/AHCClustering.hpp"

using namespace ostrel;

TEST(AHCUnitLength, EmbeddingsAreComparedByDirectionNotLength) {
    const AHCClustering ahc;
    // Voice A at three lengths, voice B (at right angles) at two.
    const std::vector<std::vector<double>> features = {
        {3.0, 0.0, 0.1}, {0.5, 0.0, 0.02}, {0.0, 2.0, 0.0}, {1.0, 0.0, 0.03}, {0.0, 0.2, 0.01},
    };
    const auto labels = ahc.cluster(features, 0.6);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0], labels[1]);
    EXPECT_EQ(labels[0], labels[3]);
    EXPECT_EQ(labels[2], labels[4]);
    EXPECT_NE(labels[0], labels[2]);
}

TEST(AHCUnitLength, VoicesAlikeInTheFirstValueAreToldApartByTheOthers) {
    const AHCClustering ahc;
    // Every voice has the same first value relative to its length's share of it; they differ in
    // the second and third values only: A at two lengths, B at two, C once.
    const std::vector<std::vector<double>> features = {
        {1.0, 1.0, 0.0}, {2.0, 2.0, 0.1}, {1.0, -1.0, 0.0}, {1.0, 0.0, 3.0}, {2.0, -2.0, 0.0},
    };
    const auto labels = ahc.cluster(features, 0.6);
    EXPECT_EQ(labels, (std::vector<std::int64_t>{0, 0, 1, 2, 1}));
}

TEST(AHCUnitLength, AnAllZeroEmbeddingStaysAtTheOriginApartFromTheVoices) {
    const AHCClustering ahc;
    const auto labels = ahc.cluster({{1.0, 0.0}, {0.0, 0.0}, {1.0, 0.01}}, 0.6);
    EXPECT_EQ(labels, (std::vector<std::int64_t>{0, 1, 0}));
}
