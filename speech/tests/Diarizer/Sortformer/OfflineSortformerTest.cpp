#include <gtest/gtest.h>

#include "Diarizer/support/ScriptedSortformer.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerDiarizer.hpp"
#include "speech/Diarizer/Sortformer/Offline/SortformerSpeakerStitcher.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"

using namespace ostrel;
using ostrel::testing::kHighTone;
using ostrel::testing::kLowTone;
using ostrel::testing::toneAudio;

TEST(SortformerSpeakerStitcher, RealignsSwappedColumns) {
    // Global speakers 0 and 1 appear as the window's speakers 1 and 0.
    const std::vector<float> global = {0.9f, 0.1f, 0, 0, 0.8f, 0.0f, 0, 0, 0.1f, 0.9f, 0, 0};
    const std::vector<float> window = {0.1f, 0.9f, 0, 0, 0.0f, 0.7f, 0, 0, 0.9f, 0.2f, 0, 0};
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, window, 3, 4), (std::vector<std::int64_t>{1, 0, 2, 3}));
    // Silence, too few values, no frames: the identity.
    const std::vector<float> silence(12, 0.0f);
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(silence, window, 3, 4), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, window, 4, 4), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(global, window, 0, 4), (std::vector<std::int64_t>{0, 1, 2, 3}));
    // A three-way rotation: window k holds global (k + 1) % 3.
    const std::vector<float> g3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<float> w3 = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(g3, w3, 3, 3), (std::vector<std::int64_t>{1, 2, 0}));
}

class OfflineSortformerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SystemLog::shared().clear();
        diarizer.initialize(ostrel::testing::writeScriptedOfflineSortformer(tmp / "Offline.mlmodelc"), ComputeUnits::cpuOnly);
    }
    platform::ml::testing::TempFolder tmp;
    OfflineSortformerDiarizer diarizer;
};

TEST_F(OfflineSortformerTest, WindowAndFrameCounts) {
    struct Case {
        std::size_t samples;
        const char* line;
        std::int64_t frames;
    } cases[] = {
        {16000, "Offline diarization: 1 window(s), 13 frames", 13},
        {491248, "Offline diarization: 2 window(s), 384 frames", 384},
        {800000, "Offline diarization: 2 window(s), 626 frames", 626},
    };
    for (const auto& c : cases) {
        platform::SystemLog::shared().clear();
        const auto audio = toneAudio({{static_cast<double>(c.samples) / 16000.0, kLowTone}});
        ASSERT_EQ(audio.size(), c.samples);
        const auto t = diarizer.processComplete(audio);
        EXPECT_TRUE(ostrel::testing::logged("OfflineSortformerDiarizer", c.line)) << c.line;
        EXPECT_EQ(t->numFinalizedFrames(), c.frames);
        EXPECT_EQ(t->numTentativeFrames(), 0);
    }
}

TEST_F(OfflineSortformerTest, SpeakersAcrossWindowsKeepTheirSlots) {
    // 40 s: low tone, high tone, low tone again; windows start every 22.72 s.
    const auto audio = toneAudio({{2, 0}, {10, kLowTone}, {2, 0}, {12, kHighTone}, {2, 0}, {10, kLowTone}, {2, 0}});
    const auto t = diarizer.processComplete(audio, 16000.0);
    const auto speakers = t->speakers();
    ASSERT_TRUE(speakers.count(0));
    ASSERT_TRUE(speakers.count(1));
    EXPECT_EQ(speakers.at(0)->finalizedSegments().size(), 2u);
    EXPECT_EQ(speakers.at(1)->finalizedSegments().size(), 1u);
    EXPECT_NEAR(speakers.at(0)->finalizedSegments()[1].startTime(), 28.0, 0.2);
}

TEST_F(OfflineSortformerTest, EmptyInputAndMissingModels) {
    platform::SystemLog::shared().clear();
    const auto t = diarizer.processComplete(std::vector<float>{}, 48000.0);
    EXPECT_EQ(t->numFinalizedFrames(), 0);
    EXPECT_TRUE(ostrel::testing::loggedMessages("OfflineSortformerDiarizer").empty());
    OfflineSortformerDiarizer bare;
    EXPECT_FALSE(bare.isAvailable());
    try {
        bare.processComplete(std::vector<float>{});
        FAIL();
    } catch (const SortformerError& e) {
        EXPECT_EQ(e.errorCase(), SortformerErrorCase::notInitialized);
    }
    // A timeline of three slots cannot take four-speaker rows unless they happen to divide.
    OfflineSortformerDiarizer three(OfflineSortformerConfig::offlineV2_1(), DiarizerTimelineConfig::defaultConfig(3, 0.08f));
    three.initialize(ostrel::testing::writeScriptedOfflineSortformer(tmp / "Three.mlmodelc"), ComputeUnits::cpuOnly);
    EXPECT_THROW(three.processComplete(toneAudio({{1.0, kLowTone}})), DiarizerTimelineError);  // 13 x 4 values
}

TEST_F(OfflineSortformerTest, NoOverlapMeansNoAlignment) {
    OfflineSortformerDiarizer plain(OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision::fp16, -5));
    plain.initialize(ostrel::testing::writeScriptedOfflineSortformer(tmp / "Plain.mlmodelc"), ComputeUnits::cpuOnly);
    platform::SystemLog::shared().clear();
    const auto t = plain.processComplete(toneAudio({{62.0, kLowTone}}));
    EXPECT_TRUE(ostrel::testing::logged("OfflineSortformerDiarizer", "Offline diarization: 3 window(s), 776 frames"));
}
