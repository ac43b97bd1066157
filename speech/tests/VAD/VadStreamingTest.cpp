#include "speech/VAD/VadManager.hpp"

#include <gtest/gtest.h>

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using Kind = VadStreamEvent::Kind;

namespace {

// The scripted model answers each chunk with its first sample, so a chunk of p has probability p.
class VadStreamingTest : public ::testing::Test {
protected:
    VadStreamingTest() : vad(VadConfig{}, platform::ml::Model::load(writeScriptedVadModel(tmp / "Vad.mlmodelc"))) {}

    VadStreamResult feed(float p, std::size_t n = 4096, const VadSegmentationConfig& config = {},
                         bool seconds = false, int resolution = 1) {
        auto r = vad.processStreamingChunk(std::vector<float>(n, p), state, config, seconds, resolution);
        state = r.state;
        return r;
    }

    platform::ml::testing::TempFolder tmp;
    VadManager vad;
    VadStreamState state = VadStreamState::initial();
};

}  // namespace

TEST_F(VadStreamingTest, StartIsTheChunkStartLessThePadding) {
    state = vad.makeStreamState();
    const auto first = feed(0.9f);
    ASSERT_TRUE(first.event);
    EXPECT_EQ(*first.event, (VadStreamEvent{Kind::speechStart, 0, std::nullopt}));
    EXPECT_EQ(first.probability, 0.9f);
    EXPECT_TRUE(state.triggered);
    EXPECT_FALSE(feed(0.9f).event);  // already in speech

    state = vad.makeStreamState();
    EXPECT_FALSE(feed(0.1f).event);
    EXPECT_FALSE(feed(0.1f).event);
    const auto third = feed(0.9f);
    ASSERT_TRUE(third.event);
    EXPECT_EQ(third.event->sampleIndex, 6592);
}

TEST_F(VadStreamingTest, EndComesWithTheFourthSilentChunkAtTheSilenceStartPlusPaddingLessAChunk) {
    for (int i = 0; i < 9; ++i) feed(0.9f);
    ASSERT_EQ(state.processedSamples, 36864);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(feed(0.1f).event) << i;
        EXPECT_EQ(state.tempEndSample, 40960);
        EXPECT_TRUE(state.triggered);
    }
    const auto end = feed(0.1f, 4096, {}, true, 2);
    EXPECT_EQ(state.processedSamples, 53248);
    ASSERT_TRUE(end.event);
    EXPECT_TRUE(end.event->isEnd());
    EXPECT_EQ(end.event->sampleIndex, 38464);
    EXPECT_EQ(end.event->time, 2.4);
    EXPECT_FALSE(state.triggered);
    EXPECT_FALSE(state.tempEndSample);
}

TEST_F(VadStreamingTest, EventTimesAreRoundedToTheAskedDecimalPlaces) {
    struct Case {
        bool seconds;
        int resolution;
        std::optional<double> time;
    };
    for (const auto& c : {Case{true, 2, 2.4}, Case{true, 0, 2.0}, Case{true, 3, 2.404}, Case{false, 2, std::nullopt}}) {
        state = vad.makeStreamState();
        for (int i = 0; i < 9; ++i) feed(0.9f);
        for (int i = 0; i < 3; ++i) feed(0.1f);
        const auto end = feed(0.1f, 4096, {}, c.seconds, c.resolution);
        ASSERT_TRUE(end.event);
        EXPECT_EQ(end.event->sampleIndex, 38464);
        EXPECT_EQ(end.event->time, c.time) << c.resolution;
    }
    // Halves round away from zero: sample 8 is 0.0005 s, 0.001 at three places.
    state = vad.makeStreamState();
    feed(0.1f, 1608);
    const auto start = feed(0.9f, 4096, {}, true, 3);
    ASSERT_TRUE(start.event);
    EXPECT_EQ(start.event->sampleIndex, 8);
    EXPECT_EQ(start.event->time, 0.001);
}

TEST_F(VadStreamingTest, SpeechClearsAPendingSilenceAndAnUndecidedChunkKeepsIt) {
    feed(0.9f);
    feed(0.1f);
    EXPECT_EQ(state.tempEndSample, 8192);
    EXPECT_FALSE(feed(0.75f).event);  // between the default thresholds
    EXPECT_EQ(state.tempEndSample, 8192);
    EXPECT_TRUE(state.triggered);
    EXPECT_FALSE(feed(0.9f).event);
    EXPECT_FALSE(state.tempEndSample);
    EXPECT_TRUE(state.triggered);
}

TEST_F(VadStreamingTest, ShortChunksAdvanceByTheirOwnLength) {
    feed(0.1f, 1000);
    EXPECT_EQ(state.processedSamples, 1000);
    EXPECT_FALSE(state.triggered);
    EXPECT_FALSE(state.tempEndSample);
    // The model state moved on (the scripted hidden state adds the samples it saw).
    EXPECT_EQ(state.modelState.hiddenState[64], 0.1f);
    const auto start = feed(0.9f, 2000);
    ASSERT_TRUE(start.event);
    EXPECT_EQ(start.event->sampleIndex, 0);  // max(0, 1000 - 1600)
    EXPECT_EQ(state.processedSamples, 3000);
}

TEST_F(VadStreamingTest, WithoutMinimumSilenceSpeechEndsOnTheFirstSilentChunk) {
    const VadSegmentationConfig config({.minSilenceDuration = 0});
    feed(0.9f, 4096, config);
    feed(0.9f, 4096, config);
    const auto end = feed(0.1f, 4096, config);
    ASSERT_TRUE(end.event);
    EXPECT_TRUE(end.event->isEnd());
    EXPECT_EQ(end.event->sampleIndex, 12288 + 1600 - 4096);
    EXPECT_FALSE(state.triggered);
}

TEST_F(VadStreamingTest, AnExplicitSilenceThresholdMovesBothThresholds) {
    const VadSegmentationConfig config({.negativeThreshold = 0.3f});  // speech from 0.45
    EXPECT_TRUE(feed(0.5f, 4096, config).event);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(feed(0.35f, 4096, config).event);  // undecided, not silence
    EXPECT_FALSE(state.tempEndSample);
}

TEST_F(VadStreamingTest, TwoStreamsShareOneDetector) {
    VadStreamState a = vad.makeStreamState(), b = vad.makeStreamState();
    a = vad.processStreamingChunk(std::vector<float>(4096, 0.9f), a).state;
    b = vad.processStreamingChunk(std::vector<float>(4096, 0.1f), b).state;
    EXPECT_TRUE(a.triggered);
    EXPECT_FALSE(b.triggered);
    EXPECT_EQ(a.modelState.cellState[0], 0.9f);
    EXPECT_EQ(b.modelState.cellState[0], 0.1f);
}
