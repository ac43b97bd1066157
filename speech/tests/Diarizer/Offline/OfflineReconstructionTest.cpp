#include "speech/Diarizer/Offline/Core/OfflineReconstruction.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "speech/Diarizer/Offline/Core/OfflineClusteringStage.hpp"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

TimedSpeakerSegment turn(const std::string& id, float start, float end, float quality = 1.0f) {
    return TimedSpeakerSegment(id, {1.0f, 0.0f}, start, end, quality);
}

// A segmentation of chunks with the same weight in every frame.
SegmentationOutput flat(std::vector<double> offsets, std::int64_t frames, double frameDuration,
                        std::vector<std::vector<float>> weightsPerChunk) {
    SegmentationOutput s;
    s.numChunks = static_cast<std::int64_t>(offsets.size());
    s.numFrames = frames;
    s.numSpeakers = static_cast<std::int64_t>(weightsPerChunk.front().size());
    s.chunkOffsets = std::move(offsets);
    s.frameDuration = frameDuration;
    for (const auto& w : weightsPerChunk)
        s.speakerWeights.push_back(std::vector<std::vector<float>>(static_cast<std::size_t>(frames), w));
    return s;
}

class OfflineReconstructionTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    void TearDown() override { platform::SystemLog::shared().setEcho(nullptr); }
    OfflineDiarizerConfig config;
};

}  // namespace

TEST_F(OfflineReconstructionTest, TheGridCoversTheLastChunkAndCountsRoundToEven) {
    config.postProcessing.exclusiveSegments = false;
    // 589 frames of 0.016875 s at offsets 0 and 2: 708 global frames.
    const auto seg = flat({0, 2}, 589, 0.016875, {{1, 0}, {1, 1}});
    const OfflineReconstruction r(config);
    const auto turns = r.buildSegments(seg, {{0, 1}, {0, 1}}, {{1, 0}, {0, 1}});
    // Frames 0-118 hear only the first chunk (one speaker), frames 119-707 the second.
    EXPECT_TRUE(logged("OfflineReconstruction", "Speaker-count histogram 1:119, 2:589"));
    // Where only the first chunk covers, one speaker; where both do, (1 + 2) / 2 = 1.5 -> 2.
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].speakerId, "S1");
    EXPECT_NEAR(turns[0].startTimeSeconds, 0.0, 1e-6);
    EXPECT_NEAR(turns[0].endTimeSeconds, 708 * 0.016875, 1e-4);
    EXPECT_EQ(turns[1].speakerId, "S2");
    EXPECT_NEAR(turns[1].startTimeSeconds, std::round(2 / 0.016875) * 0.016875, 1e-4);

    // Sums 1 and 0 give 0.5, which goes to 0: nobody speaks where both chunks cover.
    const auto quiet = r.buildSegments(flat({0, 2}, 589, 0.016875, {{1, 0}, {0, 0}}), {{0, 1}, {0, 1}}, {{1, 0}, {0, 1}});
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_NEAR(quiet[0].endTimeSeconds, std::round(2 / 0.016875) * 0.016875, 1e-4);
    EXPECT_TRUE(r.buildSegments(SegmentationOutput{}, {}, {}).empty());
}

TEST_F(OfflineReconstructionTest, ATurnsQualityIsItsMeanActivationWithinZeroAndOne) {
    config.postProcessing.exclusiveSegments = false;
    const OfflineReconstruction r(config);
    struct Case {
        float weight, quality;
    };
    for (const Case& c : {Case{0.75f, 0.75f}, Case{1.0f, 1.0f}, Case{2.0f, 1.0f}}) {
        const auto turns = r.buildSegments(flat({0}, 100, 0.02, {{c.weight}}), {{0}}, {{1, 0}});
        ASSERT_EQ(turns.size(), 1u) << c.weight;
        EXPECT_FLOAT_EQ(turns[0].qualityScore, c.quality) << c.weight;
    }
}

TEST_F(OfflineReconstructionTest, AFrameWithMoreSpeakersThanVotedClustersTakesTheLowestUnvoted) {
    config.postProcessing.exclusiveSegments = false;
    const auto seg = flat({0}, 200, 0.02, {{1, 1}});
    const std::vector<std::vector<double>> centroids = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const auto turns = OfflineReconstruction(config).buildSegments(seg, {{3, -2}}, centroids);
    ASSERT_EQ(turns.size(), 2u);
    const auto& voted = turns[0].speakerId == "S4" ? turns[0] : turns[1];
    const auto& unvoted = turns[0].speakerId == "S4" ? turns[1] : turns[0];
    EXPECT_EQ(voted.speakerId, "S4");
    EXPECT_EQ(unvoted.speakerId, "S1");
    EXPECT_EQ(voted.embedding, (std::vector<float>{0, 0, 0, 1}));
    EXPECT_FLOAT_EQ(voted.qualityScore, 1.0f);
    EXPECT_FLOAT_EQ(unvoted.qualityScore, 0.0f);
}

TEST_F(OfflineReconstructionTest, WithoutCentroidsTheTurnsStillComeWithEmptyEmbeddings) {
    // No centroid at all: the grid still has one cluster, whose turns carry no embedding.
    config.postProcessing.exclusiveSegments = false;
    const OfflineReconstruction r(config);
    const auto turns = r.buildSegments(flat({0, 2}, 100, 0.02, {{1, 0}, {1, 0}}), {{0, -2}, {0, -2}}, {});
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].speakerId, "S1");
    EXPECT_TRUE(turns[0].embedding.empty());
    EXPECT_NEAR(turns[0].startTimeSeconds, 0.0, 1e-6);
    EXPECT_NEAR(turns[0].endTimeSeconds, 4.0, 1e-4);
    EXPECT_FLOAT_EQ(turns[0].qualityScore, 1.0f);
    const auto db = r.buildSpeakerDatabase(turns);
    ASSERT_EQ(db.size(), 1u);
    EXPECT_TRUE(db.at("S1").empty());
}

TEST_F(OfflineReconstructionTest, MergingDroppingAndOverlapRemoval) {
    const OfflineReconstruction r(config);
    const auto merged = r.mergeSegments({turn("S1", 0, 2), turn("S1", 2.05f, 4, 0.5f), turn("S1", 4.2f, 6)}, 0.1);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_FLOAT_EQ(merged[0].endTimeSeconds, 4.0f);
    EXPECT_NEAR(merged[0].qualityScore, (2 * 1.0 + 1.95 * 0.5) / 3.95, 1e-5);
    EXPECT_NE(merged[0].id, r.mergeSegments({turn("S1", 0, 2)}, 0.1)[0].id);
    // Two instants of one speaker: no length to weigh by, so their qualities are averaged.
    const auto instants = r.mergeSegments({turn("S1", 3, 3, 0.2f), turn("S1", 3, 3, 0.6f)}, 0.1);
    ASSERT_EQ(instants.size(), 1u);
    EXPECT_NEAR(instants[0].qualityScore, 0.4, 1e-6);

    const auto kept = r.sanitize({turn("S1", 0, 0.9f), turn("S2", 1, 3)});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].speakerId, "S2");

    const auto exclusive = r.excludeOverlaps({turn("S1", 0, 5), turn("S2", 3, 10), turn("S1", 9.5f, 10.8f)});
    ASSERT_EQ(exclusive.size(), 2u);
    EXPECT_FLOAT_EQ(exclusive[1].startTimeSeconds, 5.0f);
    EXPECT_NEAR(exclusive[1].qualityScore, 5.0 / 7.0, 1e-6);
    EXPECT_TRUE(r.excludeOverlaps({turn("S1", 0, 5), turn("S2", 4, 5.5f)}).size() == 1);
    // What is left of a turn may be exactly the minimum; its quality shrinks with it.
    const auto trimmed = r.excludeOverlaps({turn("S1", 0, 5), turn("S2", 4, 6)});
    ASSERT_EQ(trimmed.size(), 2u);
    EXPECT_FLOAT_EQ(trimmed[1].startTimeSeconds, 5.0f);
    EXPECT_NEAR(trimmed[1].qualityScore, 0.5, 1e-6);
    // Without a minimum an instant is kept with its quality.
    OfflineDiarizerConfig instant = config;
    instant.embedding.minSegmentDurationSeconds = 0;
    const auto point = OfflineReconstruction(instant).excludeOverlaps({turn("S1", 2, 2, 0.7f)});
    ASSERT_EQ(point.size(), 1u);
    EXPECT_FLOAT_EQ(point[0].qualityScore, 0.7f);

    const auto db = r.buildSpeakerDatabase({TimedSpeakerSegment("S1", {1, 3}, 0, 1, 1), TimedSpeakerSegment("S1", {3, 1}, 1, 2, 1),
                                            TimedSpeakerSegment("S2", {0.5f, 0.25f}, 2, 3, 1)});
    EXPECT_EQ(db.at("S1"), (std::vector<float>{2, 2}));
    EXPECT_EQ(db.at("S2"), (std::vector<float>{0.5f, 0.25f}));
}

TEST_F(OfflineReconstructionTest, ZeroVoteRunsAreReembeddedOrKeepTheTieBreak) {
    config.zeroVoteReembed.enabled = true;
    config.postProcessing.exclusiveSegments = false;
    // One speaker talks, but the chunk's only local speaker has no cluster.
    const auto seg = flat({0}, 100, 0.02, {{1}});
    const std::vector<std::vector<double>> centroids = {{1, 0}, {0, 1}};
    std::vector<std::pair<double, double>> asked;
    const auto turns = OfflineReconstruction(config).buildSegments(
        seg, {{-2}}, centroids, [&](double a, double b) -> std::optional<std::vector<float>> {
            asked.emplace_back(a, b);
            return std::vector<float>{0.1f, 0.9f};
        });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked[0].second, 2.0, 1e-9);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].speakerId, "S2");
    EXPECT_TRUE(logged("OfflineReconstruction", "Zero-vote re-embed [0.00s\u20132.00s]: assigned S2 (cosines [0.110, 0.994])"));

    const auto failed = OfflineReconstruction(config).buildSegments(
        seg, {{-2}}, centroids, [](double, double) -> std::optional<std::vector<float>> { return std::nullopt; });
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].speakerId, "S1");
    EXPECT_TRUE(logged("OfflineReconstruction",
                       "Zero-vote re-embed [0.00s\u20132.00s]: embedding failed; keeping tie-break assignment"));

    // Switched off, a span embedder handed over is never asked.
    OfflineDiarizerConfig off = config;
    off.zeroVoteReembed.enabled = false;
    asked.clear();
    const auto kept = OfflineReconstruction(off).buildSegments(
        seg, {{-2}}, centroids, [&](double a, double b) -> std::optional<std::vector<float>> {
            asked.emplace_back(a, b);
            return std::vector<float>{0.1f, 0.9f};
        });
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].speakerId, "S1");

    EXPECT_TRUE(ZeroVoteReembedder::detectRuns({1, 1, 0}, {{0}, {0}, {0}}, 0.1, 0.4).empty());
    // No runs without a positive frame duration, even when any run is long enough.
    EXPECT_EQ(ZeroVoteReembedder::detectRuns({1, 1}, {{0}, {0}}, 0.1, 0.0).size(), 1u);
    EXPECT_TRUE(ZeroVoteReembedder::detectRuns({1, 1}, {{0}, {0}}, 0.0, 0.0).empty());
    EXPECT_TRUE(ZeroVoteReembedder::detectRuns({1, 1}, {{0}, {0}}, -0.1, 0.0).empty());
    EXPECT_EQ(ZeroVoteReembedder::detectRuns({1, 1, 1, 1, 2, 1, 1, 1, 1}, std::vector<std::vector<double>>(9, {0}), 0.1, 0.4),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 4}, {5, 9}}));
    EXPECT_FALSE(ZeroVoteReembedder::assignment({NAN, 1}, centroids));
    // Of equally close centroids the first is the match.
    const auto tied = ZeroVoteReembedder::assignment({1, 0}, {{0, 1}, {2, 0}, {1, 0}});
    ASSERT_TRUE(tied);
    EXPECT_EQ(tied->clusterIndex, 1);
    EXPECT_FALSE(ZeroVoteReembedder::assignment({1, 1}, {{0, 0}}));
}

TEST(OfflineClusteringStage, CentroidsAssignmentsAndTheChunkTable) {
    namespace S = OfflineClusteringStage;
    EXPECT_EQ(S::computeCentroidsFromClusters({{1, 1}, {4, 4}, {3, 3}}, {3, 1, 3}),
              (std::vector<std::vector<double>>{{4, 4}, {2, 2}}));
    // Counts that differ give no centroids, whichever side is longer.
    EXPECT_TRUE(S::computeCentroidsFromClusters({{1, 1}, {4, 4}}, {0, 1, 1}).empty());
    EXPECT_TRUE(S::computeCentroidsFromClusters({}, {0}).empty());
    VBxOutput vbx;
    vbx.pi = {0.6, 0.0, 0.4};
    vbx.gamma = {{1, 0, 0}, {0, 0, 1}, {0.5, 0, 0.5}};
    const auto centroids = S::computeCentroids({{2, 0}, {0, 2}, {1, 1}}, vbx, {0, 1, 0});
    EXPECT_EQ(centroids, (std::vector<std::vector<double>>{{5.0 / 3, 1.0 / 3}, {1.0 / 3, 5.0 / 3}}));
    // Without responsibilities or weights, the centroids are the means of the warm-start clusters.
    VBxOutput bare;
    EXPECT_EQ(S::computeCentroids({{2, 0}, {0, 2}, {1, 1}}, bare, {1, 0, 1}),
              (std::vector<std::vector<double>>{{0, 2}, {1.5, 0.5}}));
    bare.pi = {1.0};
    EXPECT_EQ(S::computeCentroids({{2, 0}, {0, 2}, {1, 1}}, bare, {1, 0, 1}),
              (std::vector<std::vector<double>>{{0, 2}, {1.5, 0.5}}));
    EXPECT_EQ(S::assignEmbeddings({{1, 1}, {NAN, 1}, {0, 3}}, {{1, 0}, {0, 1}}), (std::vector<std::int64_t>{0, 0, 1}));

    SegmentationOutput seg;
    seg.numChunks = 3;
    seg.numSpeakers = 3;
    std::vector<TimedEmbedding> timed(3);
    timed[0].chunkIndex = 0, timed[0].speakerIndex = 0;
    timed[1].chunkIndex = 2, timed[1].speakerIndex = 1;
    timed[2].chunkIndex = 1, timed[2].speakerIndex = 2;
    EXPECT_EQ(S::buildChunkAssignments(seg, timed, {1, 0, 2}, 2),
              (std::vector<std::vector<std::int64_t>>{{1, -2, -2}, {-2, -2, -2}, {-2, 0, -2}}));

    std::vector<TimedEmbedding> nan(2);
    nan[0].embedding256 = {1, NAN};
    nan[1].embedding256 = {1, 2};
    EXPECT_EQ(S::selectTrainingEmbeddings(nan), std::vector<std::size_t>{1});
    nan[1].embedding256 = {INFINITY};
    EXPECT_EQ(S::selectTrainingEmbeddings(nan), (std::vector<std::size_t>{0, 1}));

    const AppLogger logger("OfflineDiarizer");
    EXPECT_TRUE(S::buildPublicChunkEmbeddings(timed, {0}, logger).empty());
    const auto chunks = S::buildPublicChunkEmbeddings(timed, {0, -2, 1}, logger);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].speakerId, "S1");
    EXPECT_EQ(chunks[1].speakerId, "S-1");
}

TEST(OfflineClusteringStage, MixtureCentroidsSkipRowsOfAnotherLengthAndClustersWithoutWeight) {
    // Cluster 1 keeps a mixture weight but no row is its own: its centroid is zero. The third
    // row has another length and stays out of cluster 0's mean.
    VBxOutput vbx;
    vbx.pi = {0.5, 0.5};
    vbx.gamma = {{1, 0}, {1, 0}, {0.5, 0}};
    const auto centroids = OfflineClusteringStage::computeCentroids({{2, 0}, {0, 2}, {4, 4, 4}}, vbx, {0, 0, 0});
    EXPECT_EQ(centroids, (std::vector<std::vector<double>>{{1, 1}, {0, 0}}));
}

TEST(OfflineClusteringStage, TheFallbackCentroidIsTheMeanOfEveryEmbedding) {
    // A shorter row adds what it has and still counts in the divisor.
    EXPECT_EQ(OfflineClusteringStage::computeFallbackCentroids({{1, 2}, {3, 6}, {5}}),
              (std::vector<std::vector<double>>{{3.0, 8.0 / 3}}));
    EXPECT_TRUE(OfflineClusteringStage::computeFallbackCentroids({}).empty());
}

TEST_F(OfflineReconstructionTest, OnlyTheSegmentationsCountedChunksVote) {
    config.postProcessing.exclusiveSegments = false;
    // One counted chunk of speaker 0; a second window of weights past `numChunks`, where both
    // speakers would talk over the same frames, is not part of the segmentation.
    auto seg = flat({0, 0}, 10, 0.5, {{1, 0}, {1, 1}});
    seg.numChunks = 1;
    const auto turns = OfflineReconstruction(config).buildSegments(seg, {{0, 1}, {0, 1}}, {{1, 0}, {0, 1}});
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].speakerId, "S1");
    EXPECT_NEAR(turns[0].endTimeSeconds, 5.0, 1e-6);
}

TEST(OfflineClusteringStage, CentroidScoresAreCosinesAndZeroWithoutADirection) {
    namespace S = OfflineClusteringStage;
    // A feature shorter than a centroid, or either side of no length, scores 0.
    EXPECT_EQ(S::centroidScores({{2, 0}, {0, 0}, {3, 4}}, {{1, 0, 0}, {0, 0}, {0, 5}}),
              (std::vector<std::vector<double>>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0.8}}));
    EXPECT_EQ(S::centroidScores({{1, 0, 0}}, {{2, 0}}), (std::vector<std::vector<double>>{{0}}));
}

TEST_F(OfflineReconstructionTest, TurnsOfOneSpeakerCloseEnoughAreMergedAndShortOnesDropped) {
    config.postProcessing.exclusiveSegments = false;
    // Speaker 0 in frames of 0.02 s: 0-99, a pause of `pause` frames, then up to frame 199.
    auto speaking = [](std::int64_t pause) {
        SegmentationOutput seg;
        seg.numChunks = 1, seg.numFrames = 200 + pause, seg.numSpeakers = 1, seg.frameDuration = 0.02;
        seg.chunkOffsets = {0};
        seg.speakerWeights.push_back(std::vector<std::vector<float>>(static_cast<std::size_t>(200 + pause), {1.0f}));
        for (std::int64_t f = 100; f < 100 + pause; ++f) seg.speakerWeights[0][static_cast<std::size_t>(f)] = {0.0f};
        return seg;
    };
    struct Row {
        std::int64_t pause;
        double minGap, minOff;
        std::size_t turns;
    };
    // The gap is the larger of the two settings: 0.04 s merges with the defaults, 0.2 s does not,
    // unless the minimum pause is longer.
    for (const Row& r : {Row{2, 0.1, 0.0, 1}, Row{10, 0.1, 0.0, 2}, Row{10, 0.1, 0.3, 1}, Row{10, 0.3, 0.0, 1}}) {
        OfflineDiarizerConfig c = config;
        c.postProcessing.minGapDurationSeconds = r.minGap;
        c.segmentation.minDurationOff = r.minOff;
        const auto turns = OfflineReconstruction(c).buildSegments(speaking(r.pause), {{0}}, {{1, 0}});
        EXPECT_EQ(turns.size(), r.turns) << r.pause << " " << r.minGap << " " << r.minOff;
        ASSERT_FALSE(turns.empty());
        EXPECT_NEAR(turns.back().endTimeSeconds, (200 + r.pause) * 0.02, 1e-4);
    }

    // The shortest turn kept is the larger of the embedding minimum and the segmentation's.
    const std::vector<TimedSpeakerSegment> lengths = {turn("S1", 0, 0.9f), turn("S2", 1, 2), turn("S3", 2, 3.5f),
                                                      turn("S4", 4, 6.5f)};
    auto kept = [&](double minOn) {
        OfflineDiarizerConfig c = config;
        c.segmentation.minDurationOn = minOn;
        std::vector<std::string> ids;
        for (const auto& s : OfflineReconstruction(c).sanitize(lengths)) ids.push_back(s.speakerId);
        return ids;
    };
    EXPECT_EQ(kept(0.0), (std::vector<std::string>{"S2", "S3", "S4"}));
    EXPECT_EQ(kept(2.0), (std::vector<std::string>{"S4"}));
}

TEST_F(OfflineReconstructionTest, ChunksWithoutAnOffsetSitOneWindowApart) {
    config.postProcessing.exclusiveSegments = false;
    // Three chunks of 100 frames of 0.02 s and no offsets: chunk c starts at c × 10 s. Only the
    // last one hears the speaker.
    SegmentationOutput seg;
    seg.numChunks = 3, seg.numFrames = 100, seg.numSpeakers = 1, seg.frameDuration = 0.02;
    for (int c = 0; c < 3; ++c) seg.speakerWeights.push_back(std::vector<std::vector<float>>(100, {c == 2 ? 1.0f : 0.0f}));
    const auto turns = OfflineReconstruction(config).buildSegments(seg, {{0}, {0}, {0}}, {{1, 0}});
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_NEAR(turns[0].startTimeSeconds, 20.0, 1e-4);
    EXPECT_NEAR(turns[0].endTimeSeconds, 22.0, 1e-4);
}
