#include "speech/Diarizer/Offline/Core/OfflineDiarizerConfig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerTypes.hpp"

using namespace ostrel;
using Case = OfflineDiarizationErrorCase;

namespace {

struct Row {
    const char* name;
    std::function<void(OfflineDiarizerConfig&)> change;
    Case errorCase;
    const char* description;
};

}  // namespace

TEST(OfflineDiarizerConfig, DefaultsValidateAndGiveTheWindowAndStep) {
    const OfflineDiarizerConfig c;
    EXPECT_NO_THROW(c.validate());
    EXPECT_EQ(c.samplesPerWindow(), 160000);
    EXPECT_EQ(c.samplesPerStep(), 32000);
    OfflineDiarizerConfig whole;
    whole.segmentation.stepRatio = 1.0;
    EXPECT_EQ(whole.samplesPerStep(), 160000);
    whole.segmentation.stepRatio = 1e-9;
    EXPECT_EQ(whole.samplesPerStep(), 1);
    OfflineDiarizerConfig two;
    two.clustering.threshold = 2;
    two.segmentation.speechOffsetThreshold = two.segmentation.speechOnsetThreshold;
    two.embedding.batchSize = 32;
    EXPECT_NO_THROW(two.validate());
}

TEST(OfflineDiarizerConfig, ValidationReportsTheFirstFailingRowWithItsText) {
    const std::vector<Row> rows = {
        {"threshold 0", [](auto& c) { c.clustering.threshold = 0; }, Case::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got 0.0"},
        {"threshold NaN", [](auto& c) { c.clustering.threshold = NAN; }, Case::invalidConfiguration,
         "Invalid configuration: clustering.threshold must be within (0, 2], got nan"},
        {"Fa 0", [](auto& c) { c.clustering.warmStartFa = 0; }, Case::invalidConfiguration,
         "Invalid configuration: clustering warm-start Fa/Fb must be positive (Fa=0.0, Fb=0.8)"},
        {"window", [](auto& c) { c.segmentation.windowDurationSeconds = -1; }, Case::invalidConfiguration,
         "Invalid configuration: segmentation.windowDurationSeconds must be positive, got -1.0"},
        {"rate", [](auto& c) { c.segmentation.sampleRate = 0; }, Case::invalidConfiguration,
         "Invalid configuration: sampleRate must be positive"},
        {"step", [](auto& c) { c.segmentation.stepRatio = 1.5; }, Case::invalidConfiguration,
         "Invalid configuration: segmentation.stepRatio must be within (0, 1], got 1.5"},
        {"batch 0", [](auto& c) { c.embedding.batchSize = 0; }, Case::invalidBatchSize,
         "Invalid batch size: embeddingBatchSize must be > 0"},
        {"batch 33", [](auto& c) { c.embedding.batchSize = 33; }, Case::invalidBatchSize,
         "Invalid batch size: embeddingBatchSize must be <= 32 to fit PLDA batch limits"},
        {"iterations", [](auto& c) { c.vbx.maxIterations = 0; }, Case::invalidConfiguration,
         "Invalid configuration: maxVBxIterations must be > 0, got 0"},
        {"tolerance", [](auto& c) { c.vbx.convergenceTolerance = 0; }, Case::invalidConfiguration,
         "Invalid configuration: convergenceTolerance must be positive"},
        {"min segment", [](auto& c) { c.embedding.minSegmentDurationSeconds = -0.5; }, Case::invalidConfiguration,
         "Invalid configuration: embedding.minSegmentDuration must be >= 0"},
        {"gap", [](auto& c) { c.postProcessing.minGapDurationSeconds = -1; }, Case::invalidConfiguration,
         "Invalid configuration: minGapDuration must be >= 0"},
        {"zero vote", [](auto& c) { c.zeroVoteReembed.minDurationSeconds = -0.25; }, Case::invalidConfiguration,
         "Invalid configuration: zeroVoteReembed.minDurationSeconds must be >= 0, got -0.25"},
        {"on", [](auto& c) { c.segmentation.minDurationOn = -1; }, Case::invalidConfiguration,
         "Invalid configuration: segmentation.minDurationOn must be >= 0"},
        {"off", [](auto& c) { c.segmentation.minDurationOff = -1; }, Case::invalidConfiguration,
         "Invalid configuration: segmentation.minDurationOff must be >= 0"},
        {"onset", [](auto& c) { c.segmentation.speechOnsetThreshold = 1.5f; }, Case::invalidConfiguration,
         "Invalid configuration: speechOnsetThreshold must be within [0, 1], got 1.5"},
        {"offset", [](auto& c) { c.segmentation.speechOffsetThreshold = 0.6f; }, Case::invalidConfiguration,
         "Invalid configuration: speechOffsetThreshold must be within [0, speechOnsetThreshold], got 0.6"},
        {"Fb 0", [](auto& c) { c.clustering.warmStartFb = 0; }, Case::invalidConfiguration,
         "Invalid configuration: clustering warm-start Fa/Fb must be positive (Fa=0.07, Fb=0.0)"},
        {"window 0", [](auto& c) { c.segmentation.windowDurationSeconds = 0; }, Case::invalidConfiguration,
         "Invalid configuration: segmentation.windowDurationSeconds must be positive, got 0.0"},
        {"step 0", [](auto& c) { c.segmentation.stepRatio = 0; }, Case::invalidConfiguration,
         "Invalid configuration: segmentation.stepRatio must be within (0, 1], got 0.0"},
        {"onset below 0", [](auto& c) { c.segmentation.speechOnsetThreshold = -0.25f; }, Case::invalidConfiguration,
         "Invalid configuration: speechOnsetThreshold must be within [0, 1], got -0.25"},
        {"offset below 0", [](auto& c) { c.segmentation.speechOffsetThreshold = -0.25f; }, Case::invalidConfiguration,
         "Invalid configuration: speechOffsetThreshold must be within [0, speechOnsetThreshold], got -0.25"},
        {"window of 2^63 samples", [](auto& c) { c.segmentation.windowDurationSeconds = 9.2233720368547758e18, c.segmentation.sampleRate = 1; },
         Case::invalidConfiguration, "Invalid configuration: segmentation window in samples is out of range"},
        {"endless window", [](auto& c) { c.segmentation.windowDurationSeconds = INFINITY; }, Case::invalidConfiguration,
         "Invalid configuration: segmentation window in samples is out of range"},
        // Several wrong fields: the earlier row wins.
        {"threshold and rate", [](auto& c) { c.clustering.threshold = 3, c.segmentation.sampleRate = 0; },
         Case::invalidConfiguration, "Invalid configuration: clustering.threshold must be within (0, 2], got 3.0"},
    };
    for (const auto& row : rows) {
        OfflineDiarizerConfig c;
        row.change(c);
        try {
            c.validate();
            ADD_FAILURE() << row.name << ": no error";
        } catch (const OfflineDiarizationError& e) {
            EXPECT_EQ(e.errorCase(), row.errorCase) << row.name;
            EXPECT_STREQ(e.what(), row.description) << row.name;
        }
    }
}

TEST(OfflineDiarizerConfig, EveryBoundaryOfTheValidRangesValidates) {
    const std::vector<std::pair<const char*, std::function<void(OfflineDiarizerConfig&)>>> edges = {
        {"threshold 2", [](auto& c) { c.clustering.threshold = 2; }},
        {"half-second window", [](auto& c) { c.segmentation.windowDurationSeconds = 0.5; }},
        {"rate 1", [](auto& c) { c.segmentation.sampleRate = 1; }},
        {"step 1", [](auto& c) { c.segmentation.stepRatio = 1; }},
        {"batch 1", [](auto& c) { c.embedding.batchSize = 1; }},
        {"batch 32", [](auto& c) { c.embedding.batchSize = 32; }},
        {"one iteration", [](auto& c) { c.vbx.maxIterations = 1; }},
        {"min segment 0", [](auto& c) { c.embedding.minSegmentDurationSeconds = 0; }},
        {"gap 0", [](auto& c) { c.postProcessing.minGapDurationSeconds = 0; }},
        {"zero vote 0", [](auto& c) { c.zeroVoteReembed.minDurationSeconds = 0; }},
        {"on and off 0", [](auto& c) { c.segmentation.minDurationOn = 0, c.segmentation.minDurationOff = 0; }},
        {"onset 1", [](auto& c) { c.segmentation.speechOnsetThreshold = 1; }},
        {"onset and offset 0", [](auto& c) { c.segmentation.speechOnsetThreshold = 0, c.segmentation.speechOffsetThreshold = 0; }},
        {"offset 0", [](auto& c) { c.segmentation.speechOffsetThreshold = 0; }},
        {"offset at the onset", [](auto& c) { c.segmentation.speechOffsetThreshold = c.segmentation.speechOnsetThreshold; }},
    };
    for (const auto& [name, change] : edges) {
        OfflineDiarizerConfig c;
        change(c);
        EXPECT_NO_THROW(c.validate()) << name;
    }
}

TEST(OfflineDiarizerConfig, SpeakerCountHelpersReplaceTheCounts) {
    OfflineDiarizerConfig c;
    c.clustering.minSpeakers = 1;
    c.clustering.maxSpeakers = 4;
    c.clustering.constrainedAssignment = false;
    const auto exact = c.withSpeakers(2);
    EXPECT_EQ(exact.clustering.numSpeakers, 2);
    EXPECT_FALSE(exact.clustering.minSpeakers);
    EXPECT_FALSE(exact.clustering.maxSpeakers);
    EXPECT_FALSE(exact.clustering.constrainedAssignment);
    const auto cleared = exact.withSpeakers(std::nullopt, std::nullopt);
    EXPECT_FALSE(cleared.clustering.numSpeakers || cleared.clustering.minSpeakers || cleared.clustering.maxSpeakers);
    EXPECT_EQ(c.clustering.maxSpeakers, 4);  // the receiver is unchanged
}

TEST(OfflineDiarizerConfig, ErrorsCarryTheirFixedDescriptions) {
    EXPECT_STREQ(OfflineDiarizationError::modelNotLoaded("FBank").what(), "Model not loaded: FBank");
    EXPECT_STREQ(OfflineDiarizationError::processingFailed("x").what(), "Processing failed: x");
    EXPECT_STREQ(OfflineDiarizationError::exportFailed("y").what(), "Failed to export data: y");
    EXPECT_STREQ(OfflineDiarizationError::noSpeechDetected().what(), "No speech detected in audio");
}

TEST(VBxOutputCounts, ActiveAndAssignedClusters) {
    const VBxOutput none;
    EXPECT_EQ(none.activeClusterCount(), 0);
    EXPECT_FALSE(none.wasAdjusted);
    VBxOutput o;
    o.numClusters = 3;
    o.pi = {0.6, 5e-7, 0.4};  // above the 1e-7 floor: active
    EXPECT_EQ(o.activeClusterCount(), 3);
    o.pi.clear();
    EXPECT_EQ(o.activeClusterCount(), 3);
    o.pi = {0.6, 1e-7, 0.4};
    EXPECT_EQ(o.activeClusterCount(), 2);
    EXPECT_EQ(o.assignedClusterCount(), 2);  // no gamma: the active count
    o.gamma = {{0.5, 0.5}, {0.2, 0.8}};
    EXPECT_EQ(o.assignedClusterCount(), 2);
    o.gamma = {{0.5, 0.5}, {0.6, 0.4}};
    EXPECT_EQ(o.assignedClusterCount(), 1);
    o.gamma = {{}, {}};
    EXPECT_EQ(o.assignedClusterCount(), 2);
    // Only a row's own responsibilities count: a row whose storage runs on with a larger value
    // still labels its embedding with cluster 0, as the other row does.
    o.gamma = {{0.9, 0.1, 7.0}, {0.8, 0.2, 0.0}};
    for (auto& row : o.gamma) row.resize(2);
    EXPECT_EQ(o.assignedClusterCount(), 1);
}

TEST(OfflineDiarizerConfig, TheFlatInitialiserFillsEverySectionAndFixesTheRest) {
    OfflineDiarizerConfig::FlatFields f;
    f.clusteringThreshold = 0.7;
    f.Fa = 0.2;
    f.Fb = 0.9;
    f.windowDuration = 5.0;
    f.sampleRate = 8000;
    f.segmentationStepRatio = 0.5;
    f.embeddingBatchSize = 8;
    f.embeddingExcludeOverlap = false;
    f.embeddingSkipStrategy = OfflineDiarizerConfig::EmbeddingSkipStrategy::maskSimilarity(0.75f);
    f.minSegmentDuration = 0.5;
    f.minGapDuration = 0.3;
    f.exclusiveSegments = false;
    f.speechOnsetThreshold = 0.6f;
    f.speechOffsetThreshold = 0.4f;
    f.segmentationMinDurationOn = 0.05;
    f.segmentationMinDurationOff = 0.15;
    f.maxVBxIterations = 7;
    f.convergenceTolerance = 1e-3;
    f.embeddingExportPath = "/tmp/embeddings.json";
    const auto c = OfflineDiarizerConfig::flat(f);
    EXPECT_EQ(c.clustering.threshold, 0.7);
    EXPECT_EQ(c.clustering.warmStartFa, 0.2);
    EXPECT_EQ(c.clustering.warmStartFb, 0.9);
    EXPECT_EQ(c.segmentation.windowDurationSeconds, 5.0);
    EXPECT_EQ(c.segmentation.sampleRate, 8000);
    EXPECT_EQ(c.segmentation.stepRatio, 0.5);
    EXPECT_EQ(c.segmentation.minDurationOn, 0.05);
    EXPECT_EQ(c.segmentation.minDurationOff, 0.15);
    EXPECT_EQ(c.segmentation.speechOnsetThreshold, 0.6f);
    EXPECT_EQ(c.segmentation.speechOffsetThreshold, 0.4f);
    EXPECT_EQ(c.embedding.batchSize, 8);
    EXPECT_FALSE(c.embedding.excludeOverlap);
    EXPECT_EQ(c.embedding.skipStrategy.kind, OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::maskSimilarity);
    EXPECT_EQ(c.embedding.skipStrategy.threshold, 0.75f);
    EXPECT_EQ(c.embedding.minSegmentDurationSeconds, 0.5);
    EXPECT_EQ(c.vbx.maxIterations, 7);
    EXPECT_EQ(c.vbx.convergenceTolerance, 1e-3);
    EXPECT_EQ(c.postProcessing.minGapDurationSeconds, 0.3);
    EXPECT_FALSE(c.postProcessing.exclusiveSegments);
    EXPECT_EQ(c.exportSettings.embeddingsPath, "/tmp/embeddings.json");
    // The fields it takes no argument for.
    EXPECT_FALSE(c.clustering.minSpeakers || c.clustering.maxSpeakers || c.clustering.numSpeakers);
    EXPECT_TRUE(c.clustering.constrainedAssignment);
    EXPECT_FALSE(c.zeroVoteReembed.enabled);
    EXPECT_EQ(c.zeroVoteReembed.minDurationSeconds, 0.4);
    EXPECT_FALSE(c.exposeChunkEmbeddings);
    EXPECT_EQ(c.samplesPerWindow(), 40000);
    EXPECT_EQ(c.samplesPerStep(), 20000);

    // With its defaults it is the default configuration.
    const auto d = OfflineDiarizerConfig::flat({});
    EXPECT_EQ(d.clustering.threshold, 0.6);
    EXPECT_EQ(d.samplesPerWindow(), 160000);
    EXPECT_FALSE(d.exportSettings.embeddingsPath);
    EXPECT_NO_THROW(d.validate());
}

TEST(OfflineDiarizerConfig, FlatAccessorsReadAndWriteTheirSectionFields) {
    OfflineDiarizerConfig c;
    c.clusteringThreshold() = 0.71;
    c.Fa() = 0.21;
    c.Fb() = 0.91;
    c.windowDuration() = 6.0;
    c.sampleRate() = 22050;
    c.segmentationStepRatio() = 0.25;
    c.segmentationMinDurationOn() = 0.01;
    c.segmentationMinDurationOff() = 0.02;
    c.speechOnsetThreshold() = 0.65f;
    c.speechOffsetThreshold() = 0.35f;
    c.embeddingBatchSize() = 4;
    c.embeddingExcludeOverlap() = false;
    c.embeddingSkipStrategy() = OfflineDiarizerConfig::EmbeddingSkipStrategy::maskSimilarity(0.5f);
    c.minSegmentDuration() = 0.25;
    c.maxVBxIterations() = 3;
    c.convergenceTolerance() = 1e-5;
    c.minGapDuration() = 0.05;
    c.exclusiveSegments() = false;
    c.embeddingExportPath() = "out.json";

    EXPECT_EQ(c.clustering.threshold, 0.71);
    EXPECT_EQ(c.clustering.warmStartFa, 0.21);
    EXPECT_EQ(c.clustering.warmStartFb, 0.91);
    EXPECT_EQ(c.segmentation.windowDurationSeconds, 6.0);
    EXPECT_EQ(c.segmentation.sampleRate, 22050);
    EXPECT_EQ(c.segmentation.stepRatio, 0.25);
    EXPECT_EQ(c.segmentation.minDurationOn, 0.01);
    EXPECT_EQ(c.segmentation.minDurationOff, 0.02);
    EXPECT_EQ(c.segmentation.speechOnsetThreshold, 0.65f);
    EXPECT_EQ(c.segmentation.speechOffsetThreshold, 0.35f);
    EXPECT_EQ(c.embedding.batchSize, 4);
    EXPECT_FALSE(c.embedding.excludeOverlap);
    EXPECT_EQ(c.embedding.skipStrategy.threshold, 0.5f);
    EXPECT_EQ(c.embedding.minSegmentDurationSeconds, 0.25);
    EXPECT_EQ(c.vbx.maxIterations, 3);
    EXPECT_EQ(c.vbx.convergenceTolerance, 1e-5);
    EXPECT_EQ(c.postProcessing.minGapDurationSeconds, 0.05);
    EXPECT_FALSE(c.postProcessing.exclusiveSegments);
    EXPECT_EQ(c.exportSettings.embeddingsPath, "out.json");

    // Reading goes to the same fields.
    c.clustering.threshold = 1.5;
    c.segmentation.sampleRate = 16000;
    c.vbx.maxIterations = 9;
    c.postProcessing.exclusiveSegments = true;
    c.exportSettings.embeddingsPath.reset();
    const OfflineDiarizerConfig& read = c;
    EXPECT_EQ(read.clusteringThreshold(), 1.5);
    EXPECT_EQ(read.Fa(), 0.21);
    EXPECT_EQ(read.Fb(), 0.91);
    EXPECT_EQ(read.windowDuration(), 6.0);
    EXPECT_EQ(read.sampleRate(), 16000);
    EXPECT_EQ(read.segmentationStepRatio(), 0.25);
    EXPECT_EQ(read.segmentationMinDurationOn(), 0.01);
    EXPECT_EQ(read.segmentationMinDurationOff(), 0.02);
    EXPECT_EQ(read.speechOnsetThreshold(), 0.65f);
    EXPECT_EQ(read.speechOffsetThreshold(), 0.35f);
    EXPECT_EQ(read.embeddingBatchSize(), 4);
    EXPECT_FALSE(read.embeddingExcludeOverlap());
    EXPECT_EQ(read.embeddingSkipStrategy().kind, OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::maskSimilarity);
    EXPECT_EQ(read.minSegmentDuration(), 0.25);
    EXPECT_EQ(read.maxVBxIterations(), 9);
    EXPECT_EQ(read.convergenceTolerance(), 1e-5);
    EXPECT_EQ(read.minGapDuration(), 0.05);
    EXPECT_TRUE(read.exclusiveSegments());
    EXPECT_FALSE(read.embeddingExportPath());
}

namespace {

// Every field of a configuration holding the published defaults.
void expectOfflineDefaults(const OfflineDiarizerConfig& c, const char* source) {
    SCOPED_TRACE(source);
    EXPECT_EQ(c.segmentation.windowDurationSeconds, 10.0);
    EXPECT_EQ(c.segmentation.sampleRate, 16000);
    EXPECT_EQ(c.segmentation.minDurationOn, 0.0);
    EXPECT_EQ(c.segmentation.minDurationOff, 0.0);
    EXPECT_EQ(c.segmentation.stepRatio, 0.2);
    EXPECT_EQ(c.segmentation.speechOnsetThreshold, 0.5f);
    EXPECT_EQ(c.segmentation.speechOffsetThreshold, 0.5f);
    EXPECT_EQ(c.embedding.batchSize, 32);
    EXPECT_TRUE(c.embedding.excludeOverlap);
    EXPECT_EQ(c.embedding.minSegmentDurationSeconds, 1.0);
    EXPECT_EQ(c.embedding.skipStrategy.kind, OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::none);
    EXPECT_EQ(c.clustering.threshold, 0.6);
    EXPECT_EQ(c.clustering.warmStartFa, 0.07);
    EXPECT_EQ(c.clustering.warmStartFb, 0.8);
    EXPECT_FALSE(c.clustering.minSpeakers || c.clustering.maxSpeakers || c.clustering.numSpeakers);
    EXPECT_TRUE(c.clustering.constrainedAssignment);
    EXPECT_EQ(c.vbx.maxIterations, 20);
    EXPECT_EQ(c.vbx.convergenceTolerance, 1e-4);
    EXPECT_EQ(c.postProcessing.minGapDurationSeconds, 0.1);
    EXPECT_TRUE(c.postProcessing.exclusiveSegments);
    EXPECT_FALSE(c.zeroVoteReembed.enabled);
    EXPECT_EQ(c.zeroVoteReembed.minDurationSeconds, 0.4);
    EXPECT_FALSE(c.exportSettings.embeddingsPath);
    EXPECT_FALSE(c.exposeChunkEmbeddings);
}

}  // namespace

TEST(OfflineDiarizerConfig, EveryDefaultIsThePublishedOneHoweverTheConfigurationIsMade) {
    expectOfflineDefaults(OfflineDiarizerConfig{}, "plain");
    expectOfflineDefaults(OfflineDiarizerConfig::defaultConfig(), "defaultConfig");
    expectOfflineDefaults(OfflineDiarizerConfig::flat({}), "flat");
    OfflineDiarizerConfig presets;
    presets.segmentation = OfflineDiarizerConfig::Segmentation::community();
    presets.embedding = OfflineDiarizerConfig::Embedding::community();
    presets.clustering = OfflineDiarizerConfig::Clustering::community();
    presets.vbx = OfflineDiarizerConfig::VBx::community();
    presets.postProcessing = OfflineDiarizerConfig::PostProcessing::community();
    presets.zeroVoteReembed = OfflineDiarizerConfig::ZeroVoteReembed::disabled();
    presets.exportSettings = OfflineDiarizerConfig::Export::none();
    expectOfflineDefaults(presets, "section presets");
    EXPECT_EQ(OfflineDiarizerConfig::EmbeddingSkipStrategy::none().kind,
              OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::none);
}
