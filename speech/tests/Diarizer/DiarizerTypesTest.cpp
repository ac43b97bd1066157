#include "speech/Diarizer/Core/DiarizerTypes.hpp"
#include "speech/Diarizer/DiarizerError.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ostrel;

TEST(DiarizerTypes, PipelineTimingsTotalsPercentagesAndBottleneck) {
    const PipelineTimings zeros(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(zeros.totalProcessingSeconds, 0);
    EXPECT_EQ(zeros.totalInferenceSeconds, 0);
    EXPECT_TRUE(zeros.stagePercentages().empty());
    EXPECT_EQ(zeros.bottleneckStage(), "Model Compilation");

    const PipelineTimings t(1, 0.5, 2, 3, 3, 0.5);
    EXPECT_DOUBLE_EQ(t.totalInferenceSeconds, 8);
    EXPECT_DOUBLE_EQ(t.totalProcessingSeconds, 10);
    EXPECT_EQ(t.bottleneckStage(), "Embedding Extraction");  // tie with clustering goes to the earlier stage
    const auto p = t.stagePercentages();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_DOUBLE_EQ(p.at("Segmentation"), 20);
    EXPECT_DOUBLE_EQ(p.at("Post Processing"), 5);
}

TEST(DiarizerTypes, CodedFormsKeepDecodedTotalsAndRequireEveryKey) {
    const PipelineTimings t(1, 2, 3, 4, 5, 6);
    const std::string json = t.toJSON();
    EXPECT_EQ(json.find("\"modelCompilationSeconds\""), 1u);
    EXPECT_LT(json.find("\"totalInferenceSeconds\""), json.find("\"totalProcessingSeconds\""));
    std::string edited = json;
    edited.replace(edited.find("\"totalProcessingSeconds\":21.0"), 29, "\"totalProcessingSeconds\":42.0");
    const auto decoded = PipelineTimings::fromJSON(edited);
    EXPECT_DOUBLE_EQ(decoded.totalProcessingSeconds, 42);
    EXPECT_DOUBLE_EQ(decoded.stagePercentages().at("Post Processing"), 6.0 / 42 * 100);
    EXPECT_THROW(PipelineTimings::fromJSON(R"({"modelCompilationSeconds":1,"audioLoadingSeconds":2,
        "segmentationSeconds":3,"embeddingExtractionSeconds":4,"speakerClusteringSeconds":5,
        "postProcessingSeconds":6,"totalProcessingSeconds":21})"),
                 std::invalid_argument);

    ChunkEmbedding c{"7", 3, 1, 30.0, 40.0, {0.5f, -0.5f}, {0.25}};
    const auto back = ChunkEmbedding::fromJSON(c.toJSON());
    EXPECT_EQ(back.speakerId, "7");
    EXPECT_EQ(back.chunkIndex, 3);
    EXPECT_EQ(back.embedding256, c.embedding256);
    EXPECT_EQ(back.rho128, c.rho128);
    EXPECT_THROW(ChunkEmbedding::fromJSON(R"({"speakerId":7,"chunkIndex":3,"speakerIndex":1,"startTimeSeconds":0,
        "endTimeSeconds":1,"embedding256":[],"rho128":[]})"),
                 std::invalid_argument);
}

TEST(DiarizerTypes, ErrorTextsAndTurns) {
    EXPECT_STREQ(DiarizerError::processingFailed("").what(), "Processing failed: ");
    EXPECT_STREQ(DiarizerError(DiarizerErrorCase::notInitialized).what(),
                 "Diarization system not initialized. Call initialize() first.");
    EXPECT_STREQ(DiarizerError(DiarizerErrorCase::modelDownloadFailed).what(), "Failed to download required models.");
    const TimedSpeakerSegment backwards("1", {}, 5.0f, 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(backwards.durationSeconds(), -2.0f);
    EXPECT_NE(TimedSpeakerSegment("1", {}, 0, 1, 1).id, backwards.id);
    EXPECT_EQ(DiarizerConfig::defaultConfig().minActiveFramesCount, 10.0f);
    EXPECT_EQ(DiarizerConfig::defaultConfig().numClusters, -1);
}

TEST(DiarizerTypes, TheOnlineSettingsDefaults) {
    const auto c = DiarizerConfig::defaultConfig();
    EXPECT_EQ(c.clusteringThreshold, 0.7f);
    EXPECT_EQ(c.minSpeechDuration, 1.0f);
    EXPECT_EQ(c.minEmbeddingUpdateDuration, 2.0f);
    EXPECT_EQ(c.minSilenceGap, 0.5f);
    EXPECT_EQ(c.numClusters, -1);
    EXPECT_EQ(c.minActiveFramesCount, 10.0f);
    EXPECT_FALSE(c.debugMode);
    EXPECT_EQ(c.chunkDuration, 10.0f);
    EXPECT_EQ(c.chunkOverlap, 0.0f);
}

TEST(DiarizerTypes, ADefaultBuiltTimingOrVerdictHoldsNothing) {
    // A record made before anything was measured or checked: all stages at zero, and no audio
    // taken as valid.
    const PipelineTimings timings;
    EXPECT_EQ(timings.toJSON(), PipelineTimings(0, 0, 0, 0, 0, 0).toJSON());
    EXPECT_TRUE(timings.stagePercentages().empty());
    const AudioValidationResult verdict;
    EXPECT_FALSE(verdict.isValid);
    EXPECT_EQ(verdict.durationSeconds, 0);
    EXPECT_TRUE(verdict.issues.empty());
}
