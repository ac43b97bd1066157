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

TEST_F(SpeakerUtilitiesTest, NearlyUnitVectorsAreTakenAsUnitOthersAreNormalised) {
    // Sums of squares within 0.001 of 1 are taken as unit length: the similarity is the plain
    // dot product. Otherwise it is divided by both lengths. The result stays within [0, 2].
    const float k = 1.0004f;  // sum of squares about 1.0008
    const float off = 1.00055f;  // about 1.0011, just outside
    struct Case {
        std::vector<float> a, b;
        float expected;
    };
    const std::vector<Case> cases = {
        {{2, 0}, {3, 4}, 0.4f},
        {{k, 0}, {0.6f * k, 0.8f * k}, 1.0f - 0.6f * k * k},
        {{off, 0}, {0.6f, 0.8f}, 0.4f},
        {{0.6f, 0.8f}, {off, 0}, 0.4f},
        {{k, 0}, {k, 0}, 0.0f},
        {{k, 0}, {-k, 0}, 2.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(cosineDistance(c.a, c.b), c.expected, 2e-5) << c.a[0] << " " << c.b[0];
    EXPECT_EQ(cosineDistance({k, 0}, {k, 0}), 0.0f);
    EXPECT_EQ(cosineDistance({k, 0}, {-k, 0}), 2.0f);
}

TEST_F(SpeakerUtilitiesTest, DecisionTable) {
    struct Case {
        const char* preset;
        float distance, duration;
        bool assign, update;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"macOS", 0.1f, 0.5f, true, false, "Very high confidence match"},
        {"macOS", 0.1f, 4.0f, true, true, "Very high confidence match"},
        {"macOS", 0.2f, 0.5f, false, false, "Duration too short"},
        {"macOS", 0.5f, 2.0f, true, false, "Sufficient confidence and duration"},
        {"macOS", 0.5f, 1.0f, true, false, "Sufficient confidence and duration"},
        {"macOS", 0.5f, 5.0f, true, false, "Sufficient confidence and duration"},
        {"macOS", 0.4f, 5.0f, true, true, "Sufficient confidence and duration"},
        {"macOS", 0.45f, 4.0f, true, true, "Sufficient confidence and duration"},
        {"macOS", 0.5f, 0.5f, false, false, "Duration too short"},
        {"macOS", 0.65f, 0.5f, false, false, "Distance too far"},
        {"macOS", 0.65f, 9.0f, false, false, "Distance too far"},
        {"macOS", 0.7f, 9.0f, false, false, "Distance too far"},
        {"current", 0.6f, 2.0f, true, false, "Sufficient confidence and duration"},
        {"plain", 0.6f, 2.0f, true, false, "Sufficient confidence and duration"},
        {"plain", 0.45f, 4.0f, true, true, "Sufficient confidence and duration"},
        {"plain", 0.5f, 1.0f, true, false, "Sufficient confidence and duration"},
        {"plain", 0.7f, 9.0f, false, false, "Distance too far"},
        {"iOS", 0.6f, 2.0f, false, false, "Distance too far"},
        {"iOS", 0.55f, 9.0f, false, false, "Distance too far"},
        {"iOS", 0.5f, 1.0f, true, false, "Sufficient confidence and duration"},
        {"iOS", 0.5f, 0.9f, false, false, "Duration too short"},
        {"iOS", 0.45f, 4.0f, true, true, "Sufficient confidence and duration"},
        {"iOS", 0.5f, 4.0f, true, false, "Sufficient confidence and duration"},
        {"iOS", 0.45f, 3.9f, true, false, "Sufficient confidence and duration"},
    };
    for (const auto& c : cases) {
        const std::string preset = c.preset;
        const AssignmentConfig config = preset == "macOS"     ? AssignmentConfig::macOS()
                                        : preset == "iOS"     ? AssignmentConfig::iOS()
                                        : preset == "current" ? AssignmentConfig::current()
                                                              : AssignmentConfig{};
        const auto d = shouldAssignSpeaker(c.distance, c.duration, config);
        EXPECT_EQ(d.shouldAssign, c.assign) << preset << " " << c.distance << " " << c.duration;
        EXPECT_EQ(d.shouldUpdate, c.update) << preset << " " << c.distance << " " << c.duration;
        EXPECT_EQ(d.reason, c.reason) << preset << " " << c.distance << " " << c.duration;
        EXPECT_FLOAT_EQ(d.confidence, 1 - c.distance);
    }
}

TEST_F(SpeakerUtilitiesTest, TheNearestCandidateWinsAndTheEarlierOneOnATie) {
    Speaker far("far", std::nullopt, voice(1)), a("a", std::nullopt, voice(0)), b("b", std::nullopt, voice(0));
    Speaker near("near", std::nullopt, voice(0, 0.3f));
    const auto [best, distance] = findClosestSpeaker(voice(0), {far, near, a, b});
    ASSERT_TRUE(best);
    EXPECT_EQ(best->id(), "a");
    EXPECT_NEAR(distance, 0.0f, 1e-6);
    EXPECT_EQ(findClosestSpeaker(voice(0), {far, near}).first->id(), "near");
    const auto none = findClosestSpeaker(voice(0), {});
    EXPECT_FALSE(none.first);
    EXPECT_EQ(none.second, Inf);
    Speaker unusable("u", std::nullopt, {1.0f, 0.0f});  // of another length: infinite distance
    EXPECT_FALSE(findClosestSpeaker(voice(0), {unusable}).first);
}

TEST_F(SpeakerUtilitiesTest, BlendsWeighTheUnitLengthCurrentEmbeddingByAlpha) {
    const float n = std::sqrt(0.9f * 0.9f + 0.1f * 0.1f);
    const auto blended = updateEmbedding(voice(0, 0, 255, 3.0f), voice(1, 0, 255, 0.11f), 0.9f);
    ASSERT_TRUE(blended);
    EXPECT_NEAR((*blended)[0], 0.9f / n, 1e-6);
    EXPECT_NEAR((*blended)[1], 0.1f / n, 1e-6);
    EXPECT_FALSE(updateEmbedding(voice(0), {1.0f, 0.0f}, 0.9f));
    EXPECT_FALSE(updateEmbedding(voice(0), voice(1, 0, 255, 0.1f), 0.9f));  // magnitude exactly the minimum
}

TEST_F(SpeakerUtilitiesTest, RemovingAStoredEmbeddingBySegment) {
    std::vector<RawEmbedding> list;
    for (int i = 0; i < 3; ++i) list.emplace_back(platform::Uuid::random(), voice(i), SpeakerDate(std::chrono::seconds(i)));
    const auto middle = removeRawEmbedding(list, list[1].segmentId);
    ASSERT_TRUE(middle.removed);
    EXPECT_EQ(middle.removed->segmentId, list[1].segmentId);
    ASSERT_EQ(middle.updated.size(), 2u);
    EXPECT_EQ(middle.updated[0].segmentId, list[0].segmentId);
    EXPECT_EQ(middle.updated[1].segmentId, list[2].segmentId);
    EXPECT_TRUE(middle.shouldRecalculate);
    const auto last = removeRawEmbedding({list[2]}, list[2].segmentId);
    EXPECT_TRUE(last.updated.empty());
    EXPECT_TRUE(last.removed);
    EXPECT_FALSE(last.shouldRecalculate);
    const auto missing = removeRawEmbedding(list, platform::Uuid::random());
    EXPECT_EQ(missing.updated.size(), 3u);
    EXPECT_FALSE(missing.removed);
    EXPECT_FALSE(missing.shouldRecalculate);
}

TEST_F(SpeakerUtilitiesTest, EmbeddingChecks) {
    EXPECT_FALSE(validateEmbedding({}, 0.1f));
    EXPECT_FALSE(validateEmbedding({0.1f}, 0.1f));  // magnitude exactly the minimum
    EXPECT_TRUE(validateEmbedding(std::vector<float>(256, 0.01f), 0.1f));
    EXPECT_FALSE(validateEmbedding(std::vector<float>(256, 0.006f), 0.1f));
    auto withNaN = voice(0);
    withNaN[3] = std::nanf("");
    EXPECT_FALSE(validateEmbedding(withNaN, 0.1f));
    auto withInf = voice(0);
    withInf[3] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(validateEmbedding(withInf, 0.1f));
    EXPECT_TRUE(ostrel::testing::logged("SpeakerUtilities", "Embedding contains NaN or Inf"));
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
    const auto quiet = addRawEmbedding({}, platform::Uuid::random(), voice(4, 0, 255, 0.11f), SpeakerDate{}, 3);
    ASSERT_TRUE(quiet);
    EXPECT_NEAR(quiet->updated[0].embedding[4], 1.0f, 1e-6);  // stored unit length
    std::vector<RawEmbedding> five(5, three[0]);
    five[1] = three[1];
    const auto over = addRawEmbedding(five, platform::Uuid::random(), voice(5), SpeakerDate{}, 3);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->updated.size(), 5u);  // one entry dropped however long the list
    EXPECT_EQ(over->updated.front().segmentId, three[1].segmentId);

    std::vector<RawEmbedding> fifty(50, three[0]);
    const auto updated = updateSpeakerWithSegment(voice(0), fifty, 1, 2, voice(1), platform::Uuid::random(), 0.9f, 1);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->updatedRawEmbeddings.size(), 50u);
    EXPECT_FLOAT_EQ(updated->updatedDuration, 3);
    EXPECT_FALSE(updateSpeakerWithSegment(voice(0), fifty, 1, 0.5f, voice(1), platform::Uuid::random(), 0.9f, 1));
    // The current main embedding keeps the weight alpha; the segment's unit copy the rest.
    const float n = std::sqrt(0.9f * 0.9f + 0.1f * 0.1f);
    ASSERT_TRUE(updated->updatedMainEmbedding);
    EXPECT_NEAR((*updated->updatedMainEmbedding)[0], 0.9f / n, 1e-6);
    EXPECT_NEAR((*updated->updatedMainEmbedding)[1], 0.1f / n, 1e-6);
    EXPECT_TRUE(updated->shouldRecalculate);
    std::vector<RawEmbedding> fortyNine(49, three[0]);
    fortyNine[0] = three[1];
    const auto below = updateSpeakerWithSegment(voice(0), fortyNine, 0, 1, voice(2, 0, 255, 0.11f), platform::Uuid::random(), 0.9f, 1);
    ASSERT_TRUE(below);  // a segment exactly the minimum long, of magnitude just above 0.1
    EXPECT_EQ(below->updatedRawEmbeddings.size(), 50u);
    EXPECT_EQ(below->updatedRawEmbeddings.front().segmentId, three[1].segmentId);
    EXPECT_NEAR(below->updatedRawEmbeddings.back().embedding[2], 1.0f, 1e-6);
    std::vector<RawEmbedding> distinct(50, three[0]);
    distinct[0] = three[1];
    const auto full50 = updateSpeakerWithSegment(voice(0), distinct, 0, 2, voice(2), platform::Uuid::random(), 0.9f, 1);
    ASSERT_TRUE(full50);
    EXPECT_EQ(full50->updatedRawEmbeddings.size(), 50u);
    EXPECT_EQ(full50->updatedRawEmbeddings.front().segmentId, three[0].segmentId);
    for (std::size_t size : {1u, 2u}) {
        const std::vector<RawEmbedding> few(size, three[0]);
        const auto r = updateSpeakerWithSegment(voice(0), few, 0, 2, voice(2), platform::Uuid::random(), 0.9f, 1);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->shouldRecalculate, size + 1 > 2) << size;
    }

    const auto mean = averageEmbeddings({{1, 0}, {0, 1}, {5, 5, 5}});
    ASSERT_TRUE(mean);
    EXPECT_NEAR((*mean)[0], std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR((*mean)[1], std::sqrt(0.5f), 1e-6);
    EXPECT_FALSE(averageEmbeddings({}));
    EXPECT_FALSE(averageEmbeddings({{}, {1, 0}}));
    const auto uneven = averageEmbeddings({{1, 0}, {1, 0}, {0, 1}});
    ASSERT_TRUE(uneven);
    EXPECT_NEAR((*uneven)[0], 2 / std::sqrt(5.0f), 1e-6);
    EXPECT_NEAR((*uneven)[1], 1 / std::sqrt(5.0f), 1e-6);
    // A mean shorter than 1e-12 is divided by 1e-12, not by its own length.
    const auto tiny = averageEmbeddings({{1e-13f, 0}, {1e-13f, 0}});
    ASSERT_TRUE(tiny);
    EXPECT_NEAR((*tiny)[0], 0.1f, 1e-6);

    const auto merged = mergeSpeakers(three, 1, {three[0]}, 2, 3);
    EXPECT_EQ(merged.mergedRaw.size(), 3u);
    EXPECT_EQ(merged.mergedRaw.front().segmentId, three[2].segmentId);  // newest first once trimmed
    EXPECT_FLOAT_EQ(merged.mergedDuration, 3);
    // A list that fits exactly stays unsorted; a trimmed one keeps ties in their order.
    const auto fits = mergeSpeakers(three, 1, {three[0]}, 2, 4);
    ASSERT_EQ(fits.mergedRaw.size(), 4u);
    EXPECT_EQ(fits.mergedRaw[0].segmentId, three[0].segmentId);
    EXPECT_EQ(fits.mergedRaw[2].segmentId, three[2].segmentId);
    std::vector<RawEmbedding> tied;
    for (int i = 0; i < 4; ++i) tied.emplace_back(platform::Uuid::random(), voice(i), SpeakerDate(std::chrono::seconds(7)));
    const auto ties = mergeSpeakers({tied[0], tied[1]}, 1, {tied[2], tied[3]}, 1, 3);
    ASSERT_EQ(ties.mergedRaw.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(ties.mergedRaw[i].segmentId, tied[i].segmentId) << i;
    const auto none = mergeSpeakers(three, 1, three, 1, 0);
    EXPECT_TRUE(none.mergedRaw.empty());
    EXPECT_FALSE(none.newMainEmbedding);
}

TEST_F(SpeakerUtilitiesTest, CreationValidatesDurationAndEmbedding) {
    const auto made = createSpeaker("5", std::nullopt, 4.0f, voice(0, 0, 255, 3.0f), AssignmentConfig::macOS());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Speaker 5");
    EXPECT_TRUE(made->rawEmbeddings.empty());
    EXPECT_FALSE(made->isPermanent);
    EXPECT_EQ(made->id(), "5");
    const auto quiet = validateSpeakerCreation("8", std::string("Quiet"), 4.0f, voice(1, 0, 255, 0.11f), AssignmentConfig::macOS());
    ASSERT_TRUE(std::holds_alternative<SpeakerCreationParams>(quiet));
    EXPECT_EQ(std::get<SpeakerCreationParams>(quiet).name, "Quiet");
    EXPECT_NEAR(std::get<SpeakerCreationParams>(quiet).embedding[1], 1.0f, 1e-6);
    EXPECT_FALSE(createSpeaker("6", std::nullopt, 3.5f, voice(0), AssignmentConfig::macOS()));
    EXPECT_TRUE(ostrel::testing::logged("SpeakerUtilities", "Failed to create speaker: Duration 3.5 < minimum 4"));
    const auto weak = validateSpeakerCreation("7", std::nullopt, 5, std::vector<float>(256, 0), AssignmentConfig::macOS());
    ASSERT_TRUE(std::holds_alternative<SpeakerCreationFailure>(weak));
    EXPECT_EQ(std::get<SpeakerCreationFailure>(weak).reason, "Invalid embedding: failed quality checks");
    EXPECT_FALSE(updateEmbedding({}, voice(0), 0.9f));
    EXPECT_TRUE(ostrel::testing::logged("SpeakerUtilities", "Invalid embeddings for update"));
}
