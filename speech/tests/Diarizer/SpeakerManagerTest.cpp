#include "speech/Diarizer/Clustering/SpeakerManager.hpp"
#include "speech/Diarizer/Clustering/SpeakerUtilities.hpp"
#include "speech/Diarizer/Offline/Utils/VDSPOperations.hpp"

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <limits>

#include "Diarizer/support/Voices.hpp"

using namespace ostrel;
using ostrel::testing::atDistance;
using ostrel::testing::logged;
using ostrel::testing::voice;

namespace {

class SpeakerManagerTest : public ::testing::Test {
protected:
    SpeakerManagerTest() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~SpeakerManagerTest() override { platform::SystemLog::shared().setEcho(nullptr); }

    // The online pipeline's database for the default clustering threshold 0.7.
    SpeakerManager db{0.84f, 0.56f, 1.0f, 2.0f};
};

Speaker seeded(const std::string& id, std::size_t axis, bool permanent = false) {
    return Speaker(id, "Seed " + id, voice(axis), 5.0f, std::nullopt, std::nullopt, permanent);
}

}  // namespace

TEST_F(SpeakerManagerTest, SyntheticVoicesKeepTheirIdsAcrossPasses) {
    // Voices 0, 1, 2 arrive in a shuffled order, then again in another order with small tilts.
    const std::vector<std::size_t> first = {1, 2, 0}, second = {0, 2, 1, 1, 0};
    std::map<std::size_t, std::string> idOf;
    for (auto v : first) {
        const auto s = db.assignSpeaker(voice(v), 3.0f);
        ASSERT_TRUE(s);
        idOf[v] = s->id();
    }
    EXPECT_EQ(idOf[1], "1");
    EXPECT_EQ(idOf[2], "2");
    EXPECT_EQ(idOf[0], "3");
    EXPECT_TRUE(logged("SpeakerManager", "Created new speaker 1 (distance to closest: inf)"));
    for (auto v : second) {
        const auto s = db.assignSpeaker(voice(v, 0.2f, 200 + v), 3.0f);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->id(), idOf[v]);
    }
    EXPECT_EQ(db.speakerCount(), 3u);
    EXPECT_EQ(db.getSpeaker("1")->name, "Speaker 1");
}

TEST_F(SpeakerManagerTest, ADistanceExactlyAtTheThresholdStartsANewSpeaker) {
    ASSERT_TRUE(db.assignSpeaker(voice(0), 3.0f));
    const auto probe = atDistance(0.3f);
    const float d = SpeakerUtilities::cosineDistance(VDSPOperations::l2Normalize(probe), db.getSpeaker("1")->currentEmbedding);
    const auto s = db.assignSpeaker(probe, 3.0f, 1.0f, d);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id(), "2");
    // The threshold queries are inclusive.
    db.removeSpeaker("2", false);
    EXPECT_EQ(db.findSpeaker(probe, d).id, std::optional<std::string>("1"));
    ASSERT_EQ(db.findMatchingSpeakers(probe, d).size(), 1u);
}

TEST_F(SpeakerManagerTest, RefinesOnlyBelowTheEmbeddingThreshold) {
    ASSERT_TRUE(db.assignSpeaker(voice(0), 3.0f));
    const auto before = *db.getSpeaker("1");
    // Between 0.56 and 0.84: joins, adds the duration, keeps the embedding and the count.
    auto joined = db.assignSpeaker(atDistance(0.7f), 2.0f);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->id(), "1");
    EXPECT_EQ(joined->currentEmbedding, before.currentEmbedding);
    EXPECT_EQ(joined->updateCount, before.updateCount);
    EXPECT_FLOAT_EQ(joined->duration, 5.0f);
    // Below 0.56: refines.
    joined = db.assignSpeaker(atDistance(0.2f), 2.0f);
    EXPECT_EQ(joined->updateCount, before.updateCount + 1);
    EXPECT_NE(joined->currentEmbedding, before.currentEmbedding);
    EXPECT_EQ(joined->rawEmbeddings.size(), 2u);
}

TEST_F(SpeakerManagerTest, RefusalsChangeNothing) {
    EXPECT_FALSE(db.assignSpeaker(std::vector<float>(255, 1.0f), 3.0f));
    EXPECT_TRUE(logged("SpeakerManager", "Invalid embedding size: 255"));
    EXPECT_FALSE(db.assignSpeaker(voice(0), 0.5f));
    EXPECT_TRUE(logged("SpeakerManager", "Audio segment too short (0.5s) to create new speaker"));
    EXPECT_EQ(db.speakerCount(), 0u);
    EXPECT_EQ(db.nextSpeakerId(), 1);
    // All-zero embeddings never join or create anyone (infinite distance, unit copy is zero).
    ASSERT_TRUE(db.assignSpeaker(voice(0), 3.0f));
    const auto before = *db.getSpeaker("1");
    const auto zero = db.assignSpeaker(std::vector<float>(256, 0.0f), 0.5f);
    EXPECT_FALSE(zero);
    EXPECT_EQ(db.getSpeaker("1")->updateCount, before.updateCount);
    EXPECT_EQ(db.getSpeaker("1")->duration, before.duration);
}

TEST_F(SpeakerManagerTest, SeededIdsContinueAfterTheHighestAndAreNeverReused) {
    db.initializeKnownSpeakers({seeded("3", 0), seeded("7", 1), seeded("Ada", 2)}, SpeakerInitializationMode::reset);
    EXPECT_TRUE(logged("SpeakerManager", "Initialized with 3 known speakers, next ID will be: 8"));
    const auto created = db.assignSpeaker(voice(3), 2.0f);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->id(), "8");
    // Removing or merging does not give a number back.
    db.removeSpeaker("8");
    db.mergeSpeaker("7", "3");
    EXPECT_FALSE(db.hasSpeaker("7"));
    EXPECT_EQ(db.assignSpeaker(voice(4), 2.0f)->id(), "9");
    // Upserting a higher number moves the counter; a name does not.
    db.upsertSpeaker(seeded("12", 5));
    db.upsertSpeaker(seeded("Grace", 6));
    EXPECT_EQ(db.assignSpeaker(voice(7), 2.0f)->id(), "13");
    EXPECT_EQ(db.speakerIds(), (std::vector<std::string>{"12", "13", "3", "9", "Ada", "Grace"}));

    SpeakerManager names{0.84f, 0.56f, 1.0f, 2.0f};
    names.initializeKnownSpeakers({seeded("Ada", 0)});
    EXPECT_EQ(names.nextSpeakerId(), 1);
}

TEST_F(SpeakerManagerTest, SeedingModesAndPermanence) {
    db.initializeKnownSpeakers({seeded("4", 0, true), seeded("9", 1)}, SpeakerInitializationMode::reset);
    auto replacement = seeded("4", 2);
    db.initializeKnownSpeakers({replacement}, SpeakerInitializationMode::overwrite, true);
    EXPECT_TRUE(db.getSpeaker("4")->isPermanent);
    EXPECT_TRUE(logged("SpeakerManager", "Failed to overwrite Speaker 4 because it is permanent. Skipping"));
    db.initializeKnownSpeakers({replacement}, SpeakerInitializationMode::overwrite, false);
    EXPECT_FALSE(db.getSpeaker("4")->isPermanent);

    db.initializeKnownSpeakers({seeded("9", 3), seeded("9", 4)}, SpeakerInitializationMode::skip);
    EXPECT_EQ(db.getSpeaker("9")->currentEmbedding, voice(1));
    EXPECT_TRUE(logged("SpeakerManager", "Speaker 9 is already initialized. Skipping new speaker."));

    db.makeSpeakerPermanent("4");
    db.reset(true);
    EXPECT_EQ(db.speakerIds(), std::vector<std::string>{"4"});
    EXPECT_EQ(db.nextSpeakerId(), 5);

    std::vector<float> longer(255, 1.0f);
    db.initializeKnownSpeakers({Speaker("5", std::nullopt, longer)}, SpeakerInitializationMode::merge);
    EXPECT_FALSE(db.hasSpeaker("5"));
    EXPECT_TRUE(logged("SpeakerManager", "Skipping speaker 5 - invalid embedding size: 255"));
}

TEST_F(SpeakerManagerTest, UpsertKeepsCreationAndNeverClearsPermanence) {
    db.upsertSpeaker("1", std::string("One"), voice(0), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
    const auto created = db.getSpeaker("1")->createdAt;
    const std::vector<float> raw = voice(1, 0, 255, 3.0f);
    db.upsertSpeaker("1", std::nullopt, raw, 2.0f, {}, 4, std::nullopt, std::nullopt, false);
    const auto s = *db.getSpeaker("1");
    EXPECT_EQ(s.currentEmbedding, raw);  // stored as given
    EXPECT_EQ(s.createdAt, created);
    EXPECT_TRUE(s.isPermanent);
    EXPECT_EQ(s.name, "One");
    EXPECT_EQ(s.updateCount, 4);
}

TEST_F(SpeakerManagerTest, MaintenanceMergesRemovalsAndStats) {
    db.upsertSpeaker(seeded("1", 0));
    db.upsertSpeaker("2", std::nullopt, atDistance(0.3f), 1.0f, {}, 25, std::nullopt, std::nullopt, false);
    db.upsertSpeaker(seeded("3", 5));
    auto pairs = db.findMergeablePairs(0.5f);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], (SpeakerManager::MergeablePair{"2", "1"}));
    db.makeSpeakerPermanent("2");
    EXPECT_EQ(db.findMergeablePairs(0.5f)[0], (SpeakerManager::MergeablePair{"1", "2"}));
    db.makeSpeakerPermanent("1");
    EXPECT_TRUE(db.findMergeablePairs(0.5f).empty());
    EXPECT_TRUE(logged("SpeakerManager", "findMergeablePairs: Skipping 1 and 2 as both are permanent"));
    EXPECT_EQ(db.findMergeablePairs(0.5f, false).size(), 1u);

    db.removeSpeaker("1");
    EXPECT_TRUE(logged("SpeakerManager", "Failed to remove speaker: 1 (Speaker is permanent)"));
    db.removeSpeaker("nobody");
    EXPECT_TRUE(logged("SpeakerManager", "Failed to remove speaker: nobody (Speaker not found)"));
    db.removeSpeakers([](const Speaker&) { return true; });
    EXPECT_EQ(db.speakerIds(), (std::vector<std::string>{"1", "2"}));

    db.getGlobalSpeakerStats();
    EXPECT_TRUE(logged("SpeakerManager", "Global stats - Speakers: 2, Duration: 6.0s, Avg confidence: 1.30, With history: 0"));
    EXPECT_FLOAT_EQ(db.getGlobalSpeakerStats().averageConfidence, 1.0f);

    Speaker withRaw = seeded("4", 6);
    const auto segment = platform::Uuid::random();
    withRaw.rawEmbeddings.emplace_back(segment, voice(6), SpeakerDate{});
    db.upsertSpeaker(withRaw);
    EXPECT_TRUE(db.reassignSegment(segment, "4", "1"));
    EXPECT_EQ(db.getSpeaker("1")->rawEmbeddings.back().segmentId, segment);
    EXPECT_EQ(db.getSpeaker("1")->currentEmbedding, voice(0));
    EXPECT_FALSE(db.reassignSegment(segment, "4", "1"));
}

TEST_F(SpeakerManagerTest, MergeModeFoldsIntoTheKnownSpeakerUnlessItIsProtected) {
    db.initializeKnownSpeakers({seeded("2", 0)}, SpeakerInitializationMode::reset);
    const auto next = db.nextSpeakerId();
    db.initializeKnownSpeakers({}, SpeakerInitializationMode::merge);
    EXPECT_EQ(db.nextSpeakerId(), next);

    Speaker incoming("2", "Renamed", voice(1), 3.0f);
    incoming.rawEmbeddings.emplace_back(platform::Uuid::random(), voice(1), SpeakerDate{});
    incoming.updateCount = 4;
    db.initializeKnownSpeakers({incoming}, SpeakerInitializationMode::merge);
    auto merged = *db.getSpeaker("2");
    EXPECT_EQ(merged.name, "Renamed");
    EXPECT_EQ(merged.updateCount, 5);
    EXPECT_FLOAT_EQ(merged.duration, 8.0f);
    EXPECT_EQ(merged.rawEmbeddings.size(), 1u);
    EXPECT_TRUE(logged("SpeakerManager", "Speaker 2 is already initialized. Merging with old speaker."));

    db.makeSpeakerPermanent("2");
    db.initializeKnownSpeakers({incoming}, SpeakerInitializationMode::merge, true);
    EXPECT_EQ(db.getSpeaker("2")->updateCount, 5);
    EXPECT_TRUE(logged("SpeakerManager",
                       "Failed to merge Speaker 2 into Speaker 2 because the existing speaker is permanent. Skipping"));
}

TEST(SpeakerManagerInactivity, SpeakersUpdatedBeforeTheCutoffGoUnlessPermanent) {
    SpeakerManager db{0.84f, 0.56f, 1.0f, 2.0f};
    const auto now = std::chrono::system_clock::now();
    const auto hourAgo = now - std::chrono::hours(1), dayAgo = now - std::chrono::hours(24);
    db.upsertSpeaker(Speaker("old", std::nullopt, voice(0), 3.0f, dayAgo, dayAgo));
    db.upsertSpeaker(Speaker("recent", std::nullopt, voice(1), 3.0f, dayAgo, now));
    db.upsertSpeaker(Speaker("kept", std::nullopt, voice(2), 3.0f, dayAgo, dayAgo, true));
    db.removeSpeakersInactive(hourAgo);
    EXPECT_FALSE(db.hasSpeaker("old"));
    EXPECT_TRUE(db.hasSpeaker("recent"));
    EXPECT_TRUE(db.hasSpeaker("kept"));
    db.removeSpeakersInactive(hourAgo, false);
    EXPECT_FALSE(db.hasSpeaker("kept"));
    EXPECT_TRUE(db.hasSpeaker("recent"));
}

TEST(SpeakerManagerInactivity, MergeablePairsAreFoundAmongEveryTwoSpeakers) {
    // The close pair is the second and third record: no pair involves the first.
    SpeakerManager db{0.84f, 0.56f, 1.0f, 2.0f};
    db.upsertSpeaker(Speaker("1", std::nullopt, voice(0), 3.0f));
    db.upsertSpeaker(Speaker("2", std::nullopt, voice(1), 3.0f));
    db.upsertSpeaker(Speaker("3", std::nullopt, voice(1, 0.1f), 4.0f));
    const auto pairs = db.findMergeablePairs(0.5f);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(std::set<std::string>({pairs[0].speakerToMerge, pairs[0].destination}), (std::set<std::string>{"2", "3"}));
}

TEST_F(SpeakerManagerTest, TiesGoToTheFirstSpeakerAndMatchesComeNearestFirst) {
    db.upsertSpeaker(Speaker("1", std::nullopt, atDistance(0.3f), 3.0f));
    db.upsertSpeaker(Speaker("2", std::nullopt, atDistance(0.1f), 3.0f));
    db.upsertSpeaker(Speaker("3", std::nullopt, voice(0), 3.0f));
    db.upsertSpeaker(Speaker("4", std::nullopt, atDistance(0.1f), 3.0f));
    db.upsertSpeaker(Speaker("5", std::nullopt, voice(0), 3.0f));
    db.upsertSpeaker(Speaker("6", std::nullopt, voice(1), 3.0f));
    const auto matches = db.findMatchingSpeakers(voice(0), 0.5f);
    std::vector<std::string> ids;
    for (const auto& m : matches) ids.push_back(m.first);
    EXPECT_EQ(ids, (std::vector<std::string>{"3", "5", "2", "4", "1"}));
    ASSERT_EQ(matches.size(), 5u);
    EXPECT_NEAR(matches[4].second, 0.3f, 1e-5);
    EXPECT_EQ(db.findSpeaker(voice(0)).id, std::optional<std::string>("3"));
    const auto joined = db.assignSpeaker(voice(0), 3.0f);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->id(), "3");
    // Nothing within the threshold: no id and an infinite distance.
    const auto none = db.findSpeaker(voice(2), 0.5f);
    EXPECT_FALSE(none.id);
    EXPECT_EQ(none.distance, std::numeric_limits<float>::infinity());
}

TEST_F(SpeakerManagerTest, CreationAndRefinementBoundaries) {
    // A segment exactly the minimum speech duration long creates a speaker, never a permanent one.
    const auto first = db.assignSpeaker(voice(0), 1.0f);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isPermanent);
    EXPECT_FALSE(db.getSpeaker("1")->isPermanent);
    EXPECT_EQ(first->rawEmbeddings.size(), 1u);
    // A distance exactly the embedding threshold joins without refining.
    const auto probe = atDistance(0.3f);
    db.embeddingThreshold =
        SpeakerUtilities::cosineDistance(VDSPOperations::l2Normalize(probe), db.getSpeaker("1")->currentEmbedding);
    const auto joined = db.assignSpeaker(probe, 2.0f);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->updateCount, 1);
    EXPECT_EQ(joined->rawEmbeddings.size(), 1u);
    EXPECT_FLOAT_EQ(joined->duration, 3.0f);
    // A voice below the norm floor keeps a unit copy shorter than 1 (sum of squares about
    // 0.011): still above 0.01, so it refines.
    db.embeddingThreshold = 0.56f;
    const auto quiet = db.assignSpeaker(voice(0, 0.1f, 255, 1.05e-13f), 2.0f);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->id(), "1");
    EXPECT_EQ(quiet->updateCount, 2);
    EXPECT_EQ(quiet->rawEmbeddings.size(), 2u);
}

TEST_F(SpeakerManagerTest, CountersFollowEveryNumberSeenAndResets) {
    ASSERT_TRUE(db.assignSpeaker(voice(0), 2.0f));
    ASSERT_TRUE(db.assignSpeaker(voice(1), 2.0f));
    db.initializeKnownSpeakers({seeded("Ada", 2)});
    EXPECT_EQ(db.nextSpeakerId(), 3);
    EXPECT_EQ(db.assignSpeaker(voice(3), 2.0f)->id(), "3");

    SpeakerManager upserted{0.84f, 0.56f, 1.0f, 2.0f};
    upserted.upsertSpeaker(seeded("12", 0));
    upserted.initializeKnownSpeakers({});
    EXPECT_EQ(upserted.assignSpeaker(voice(1), 2.0f)->id(), "13");

    // A plain reset empties the database, permanent speakers included, and counts from 1.
    db.makeSpeakerPermanent("2");
    db.reset();
    EXPECT_EQ(db.speakerCount(), 0u);
    EXPECT_EQ(db.assignSpeaker(voice(0), 2.0f)->id(), "1");

    // Keeping permanent speakers whose ids are no positive numbers counts from 1 again.
    db.upsertSpeaker(seeded("Ada", 1, true));
    db.upsertSpeaker(seeded("-5", 2, true));
    db.reset(true);
    EXPECT_EQ(db.speakerIds(), (std::vector<std::string>{"-5", "Ada"}));
    EXPECT_EQ(db.nextSpeakerId(), 1);
}

TEST_F(SpeakerManagerTest, PermanenceFlagsAndProtectedRecords) {
    db.upsertSpeaker(seeded("1", 0));
    db.upsertSpeaker(seeded("2", 1, true));
    db.upsertSpeaker(seeded("3", 2));
    // An upsert can set the flag.
    db.upsertSpeaker("1", std::nullopt, voice(0), 5.0f, {}, 1, std::nullopt, std::nullopt, true);
    EXPECT_EQ(db.permanentSpeakerIds(), (std::vector<std::string>{"1", "2"}));
    db.revokePermanence("1");
    EXPECT_TRUE(logged("SpeakerManager", "Revoking permanence from speaker 1."));
    EXPECT_EQ(db.permanentSpeakerIds(), std::vector<std::string>{"2"});
    db.revokePermanence("nobody");
    EXPECT_TRUE(logged("SpeakerManager", "Failed to revoke permanence from speaker nobody (speaker not found)."));
    db.makeSpeakerPermanent("nobody");
    EXPECT_TRUE(logged("SpeakerManager", "Failed to mark speaker nobody as permanent (speaker not found)."));
    EXPECT_FALSE(db.hasSpeaker("nobody"));

    // Seeding over a permanent record leaves it unless asked otherwise.
    db.initializeKnownSpeakers({seeded("2", 5)}, SpeakerInitializationMode::overwrite);
    EXPECT_EQ(db.getSpeaker("2")->currentEmbedding, voice(1));
    // Merging a permanent source is refused unless asked; unknown ids change nothing.
    db.mergeSpeaker("2", "3");
    EXPECT_TRUE(db.hasSpeaker("2"));
    db.mergeSpeaker("3", "nobody");
    db.mergeSpeaker("nobody", "3");
    EXPECT_EQ(db.speakerCount(), 3u);
    EXPECT_EQ(db.getSpeaker("3")->updateCount, 1);
    db.mergeSpeaker("2", "3", std::nullopt, false);
    EXPECT_FALSE(db.hasSpeaker("2"));
    EXPECT_EQ(db.getSpeaker("3")->duration, 10.0f);

    db.makeSpeakerPermanent("1");
    db.makeSpeakerPermanent("3");
    db.resetPermanentFlags();
    EXPECT_TRUE(db.permanentSpeakerIds().empty());
}

TEST_F(SpeakerManagerTest, PairsRemovalsAndTotalsAtTheirEdges) {
    db.upsertSpeaker(seeded("1", 0));
    db.upsertSpeaker("2", std::nullopt, atDistance(0.3f), 1.0f, {}, 3, std::nullopt, std::nullopt, false);
    // A distance exactly the threshold makes no pair.
    const float d = SpeakerUtilities::cosineDistance(db.getSpeaker("1")->currentEmbedding, db.getSpeaker("2")->currentEmbedding);
    EXPECT_TRUE(db.findMergeablePairs(d).empty());
    EXPECT_EQ(db.findMergeablePairs(std::nextafter(d, 1.0f)).size(), 1u);

    EXPECT_FALSE(db.reassignSegment(platform::Uuid::random(), "1", "nobody"));
    EXPECT_TRUE(logged("SpeakerManager", "One or both speakers not found: from=1, to=nobody"));
    const auto segment = platform::Uuid::random();
    EXPECT_FALSE(db.reassignSegment(segment, "1", "2"));
    EXPECT_TRUE(logged("SpeakerManager", "Segment " + segment.string() + " not found in speaker 1"));

    // Totals: update counts 3 and 5 give 0.4; only records with stored embeddings have history.
    Speaker five = seeded("1", 0);
    five.updateCount = 5;
    five.rawEmbeddings.emplace_back(platform::Uuid::random(), voice(0), SpeakerDate{});
    db.upsertSpeaker(five);
    const auto stats = db.getGlobalSpeakerStats();
    EXPECT_EQ(stats.totalSpeakers, 2);
    EXPECT_FLOAT_EQ(stats.averageConfidence, 0.4f);
    EXPECT_FLOAT_EQ(stats.totalDuration, 6.0f);
    EXPECT_EQ(stats.speakersWithHistory, 1);
    EXPECT_TRUE(logged("SpeakerManager", "Global stats - Speakers: 2, Duration: 6.0s, Avg confidence: 0.40, With history: 1"));

    SpeakerManager empty{0.84f, 0.56f, 1.0f, 2.0f};
    const auto none = empty.getGlobalSpeakerStats();
    EXPECT_EQ(none.totalSpeakers, 0);
    EXPECT_EQ(none.totalDuration, 0.0f);
    EXPECT_EQ(none.averageConfidence, 0.0f);
    EXPECT_EQ(none.speakersWithHistory, 0);
}

TEST(SpeakerManagerInactivity, AnUpdateExactlyAtTheCutoffStaysAndSecondsCountBackFromNow) {
    SpeakerManager db{0.84f, 0.56f, 1.0f, 2.0f};
    const auto now = std::chrono::system_clock::now();
    const auto dayAgo = now - std::chrono::hours(24);
    db.upsertSpeaker(Speaker("edge", std::nullopt, voice(0), 3.0f, dayAgo, dayAgo));
    db.removeSpeakersInactive(dayAgo);
    EXPECT_TRUE(db.hasSpeaker("edge"));

    db.upsertSpeaker(Speaker("recent", std::nullopt, voice(1), 3.0f, dayAgo, now));
    db.upsertSpeaker(Speaker("kept", std::nullopt, voice(2), 3.0f, dayAgo, dayAgo, true));
    db.removeSpeakersInactive(3600.0);
    EXPECT_EQ(db.speakerIds(), (std::vector<std::string>{"kept", "recent"}));
    db.removeSpeakersInactive(3600.0, false);
    EXPECT_EQ(db.speakerIds(), std::vector<std::string>{"recent"});
}

TEST_F(SpeakerManagerTest, TheLargestNumberEndsCreationAndQueriesReadTheWalkOrder) {
    db.upsertSpeaker(seeded("9223372036854775807", 0));
    EXPECT_EQ(db.nextSpeakerId(), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(db.assignSpeaker(voice(1), 3.0f));
    EXPECT_TRUE(logged("SpeakerManager", "No speaker number left to create a new speaker"));
    EXPECT_EQ(db.speakerCount(), 1u);
    // A voice that matches still joins.
    EXPECT_EQ(db.assignSpeaker(voice(0), 3.0f)->id(), "9223372036854775807");

    db.upsertSpeaker(seeded("10", 1));
    db.upsertSpeaker(seeded("2", 2, true));
    EXPECT_EQ(db.findSpeakers([](const Speaker& s) { return !s.isPermanent; }),
              (std::vector<std::string>{"10", "9223372036854775807"}));
    std::vector<std::string> listed;
    for (const auto& s : db.getSpeakerList()) listed.push_back(s.id());
    EXPECT_EQ(listed, (std::vector<std::string>{"10", "2", "9223372036854775807"}));
    EXPECT_EQ(db.getCurrentSpeakerNames(), listed);
    EXPECT_EQ(db.getAllSpeakers().size(), 3u);
}
