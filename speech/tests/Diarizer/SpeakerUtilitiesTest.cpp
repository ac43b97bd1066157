#include "speech/Diarizer/Clustering/SpeakerUtilities.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Diarizer/support/Voices.hpp"

using namespace ostrel;
using namespace ostrel::SpeakerUtilities;
using ostrel::testing::voice;

namespace {
constexpr float Inf = std::numeric_limits<float>::infinity();

class SpeakerUtilitiesTest : public ::testing::Test {
protected:
    SpeakerUtilitiesTest() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~SpeakerUtilitiesTest() override { platform::SystemLog::shared().setEcho(nullptr); }
};
}  // namespace

TEST_F(SpeakerUtilitiesTest, CosineDistanceCases) {
    const std::vector<float> a{1, 2, 3};
    EXPECT_NEAR(cosineDistance(a, a), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(cosineDistance(a, {-1, -2, -3}), 2.0f);
    EXPECT_FLOAT_EQ(cosineDistance({1, 0}, {0, 5}), 1.0f);
    EXPECT_EQ(cosineDistance({1, 2, 3}, {1, 2, 3, 4}), Inf);
    EXPECT_TRUE(ostrel::testing::logged("SpeakerUtilities", "Invalid embeddings: a.count=3, b.count=4"));
    EXPECT_EQ(cosineDistance({}, {}), Inf);
    EXPECT_EQ(cosineDistance({0, 0}, {1, 0}), Inf);
    EXPECT_TRUE(ostrel::testing::logged("SpeakerUtilities", "Zero magnitude embedding detected"));
}

TEST_F(SpeakerUtilitiesTest, DecisionTable) {
    struct Case {
        float distance, duration;
        bool assign, update;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {0.1f, 0.5f, true, false, "Very high confidence match"},
        {0.5f, 2.0f, true, false, "Sufficient confidence and duration"},
        {0.4f, 5.0f, true, true, "Sufficient confidence and duration"},
        {0.45f, 4.0f, true, true, "Sufficient confidence and duration"},
        {0.5f, 0.5f, false, false, "Duration too short"},
        {0.65f, 9.0f, false, false, "Distance too far"},
        {0.7f, 9.0f, false, false, "Distance too far"},
    };
    for (const auto& c : cases) {
        const auto d = shouldAssignSpeaker(c.distance, c.duration, AssignmentConfig::macOS());
        EXPECT_EQ(d.shouldAssign, c.assign) << c.distance << " " << c.duration;
        EXPECT_EQ(d.shouldUpdate, c.update) << c.distance << " " << c.duration;
        EXPECT_EQ(d.reason, c.reason);
        EXPECT_FLOAT_EQ(d.confidence, 1 - c.distance);
    }
}

TEST_F(SpeakerUtilitiesTest, EmbeddingChecks) {
    EXPECT_FALSE(validateEmbedding({}, 0.1f));
    EXPECT_FALSE(validateEmbedding({0.1f}, 0.1f));  // magnitude exactly the minimum
    EXPECT_TRUE(validateEmbedding(std::vector<float>(256, 0.01f), 0.1f));
    EXPECT_FALSE(validateEmbedding(std::vector<float>(256, 0.006f), 0.1f));
    auto withNaN = voice(0);
    withNaN[3] = std::nanf("");
    EXPECT_FALSE(validateEmbedding(withNaN, 0.1f));
}

TEST_F(SpeakerUtilitiesTest, BoundedListsMergesAndMeans) {
    std::vector<RawEmbedding> three;
    for (int i = 0; i < 3; ++i) three.emplace_back(platform::Uuid::random(), voice(i), SpeakerDate(std::chrono::seconds(i)));
    const auto full = addRawEmbedding(three, platform::Uuid::random(), voice(5), SpeakerDate{}, 3);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->updated.size(), 3u);
    EXPECT_EQ(full->updated.front().segmentId, three[1].segmentId);
    EXPECT_TRUE(full->shouldRecalculate);
    const auto small = addRawEmbedding({three[0]}, platform::Uuid::random(), voice(5), SpeakerDate{}, 3);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->updated.size(), 2u);
    EXPECT_FALSE(small->shouldRecalculate);
    EXPECT_FALSE(addRawEmbedding(three, platform::Uuid::random(), std::vector<float>(256, 0), SpeakerDate{}, 3));

    std::vector<RawEmbedding> fifty(50, three[0]);
    const auto updated = updateSpeakerWithSegment(voice(0), fifty, 1, 2, voice(1), platform::Uuid::random(), 0.9f, 1);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->updatedRawEmbeddings.size(), 50u);
    EXPECT_FLOAT_EQ(updated->updatedDuration, 3);
    EXPECT_FALSE(updateSpeakerWithSegment(voice(0), fifty, 1, 0.5f, voice(1), platform::Uuid::random(), 0.9f, 1));

    const auto mean = averageEmbeddings({{1, 0}, {0, 1}, {5, 5, 5}});
    ASSERT_TRUE(mean);
    EXPECT_NEAR((*mean)[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR((*mean)[1], std::sqrt(0.5f), 1e-6);
    EXPECT_FALSE(averageEmbeddings({}));

    const auto merged = mergeSpeakers(three, 1, {three[0]}, 2, 3);
    EXPECT_EQ(merged.mergedRaw.size(), 3u);
    EXPECT_EQ(merged.mergedRaw.front().segmentId, three[2].segmentId);  // newest first once trimmed
    EXPECT_FLOAT_EQ(merged.mergedDuration, 3);
}

TEST_F(SpeakerUtilitiesTest, CreationValidatesDurationAndEmbedding) {
    const auto made = createSpeaker("5", std::nullopt, 4.0f, voice(0, 0, 255, 3.0f), AssignmentConfig::macOS());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Speaker 5");
    EXPECT_TRUE(made->rawEmbeddings.empty());
    EXPECT_FALSE(createSpeaker("6", std::nullopt, 3.5f, voice(0), AssignmentConfig::macOS()));
    EXPECT_TRUE(ostrel::testing::logged("SpeakerUtilities", "Failed to create speaker: Duration 3.5 < minimum 4"));
    const auto weak = validateSpeakerCreation("7", std::nullopt, 5, std::vector<float>(256, 0), AssignmentConfig::macOS());
    ASSERT_TRUE(std::holds_alternative<SpeakerCreationFailure>(weak));
    EXPECT_EQ(std::get<SpeakerCreationFailure>(weak).reason, "Invalid embedding: failed quality checks");
    EXPECT_FALSE(updateEmbedding({}, voice(0), 0.9f));
    EXPECT_TRUE(ostrel::testing::logged("SpeakerUtilities", "Invalid embeddings for update"));
}
