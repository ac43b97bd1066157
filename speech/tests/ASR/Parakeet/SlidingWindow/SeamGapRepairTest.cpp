#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <stdexcept>
#include <vector>

#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"
#include "ASR/Parakeet/support/RecordingChunkDecode.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"

namespace ostrel {
namespace {

using testing::ScriptedStep;

struct FailingSource final : AudioSampleSource {
    long sampleCount() const override { return 400000; }
    void copySamples(float*, long, long) const override { throw std::runtime_error("disk gone"); }
};

ChunkProcessor over(std::vector<float> samples) {
    return ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(std::move(samples)));
}

std::vector<std::int64_t> ids(const std::vector<ChunkToken>& list) {
    std::vector<std::int64_t> out;
    for (const auto& t : list) out.push_back(t.token);
    return out;
}

TEST(SeamGapRepair, SpeechThresholdFollowsTheLoudFrames) {
    struct Case {
        float level;
        float threshold;
    };
    for (const Case c : {Case{0.0f, 0.008f}, Case{0.01f, 0.003f}, Case{1.0f, 0.008f}, Case{0.001f, 0.0005f}})
        EXPECT_NEAR(over(std::vector<float>(12800 + 100, c.level)).adaptiveSpeechRmsThreshold(), c.threshold, 1e-6)
            << c.level;
}

TEST(SeamGapRepair, SpeechLikeSecondsCountsWholeLoudFrames) {
    std::vector<float> audio(12800, 0.0f);
    std::fill(audio.begin() + 1280, audio.begin() + 7 * 1280, 0.5f);  // six loud frames
    const ChunkProcessor p = over(audio);
    EXPECT_DOUBLE_EQ(p.speechLikeSeconds(0, 12800, 0.01f), 6 * 0.08);
    EXPECT_DOUBLE_EQ(p.speechLikeSeconds(0, 12800, 0.5f), 0.0);  // strictly above the threshold
    EXPECT_DOUBLE_EQ(p.speechLikeSeconds(1280, 1280 + 1279, 0.01f), 0.0);  // no whole frame
}

class SeamGapDecode : public ::testing::Test {
protected:
    void SetUp() override {
        testing::TinySetOptions options;
        testing::writeTinyModelSet(tmp / "set", options);
        asr = std::make_unique<AsrManager>(ASRConfig::defaults(), AsrModels::loadFromFolder(tmp / "set", AsrModelVersion::v2));
        vocabulary = asr->vocabulary();
        safe = ChunkProcessor::spliceSafeTokenIds(vocabulary);
    }

    std::vector<ChunkToken> repair(const std::vector<ScriptedStep>& audioSteps, const std::vector<ChunkToken>& tokens,
                                   double minGapSeconds = 1.5, float threshold = 0.01f) {
        const ChunkProcessor p = over(testing::scriptedAudio(audioSteps, 1024, 400000));
        return p.repairSeamGaps(tokens, *asr, 2, 240000, minGapSeconds, threshold, safe, vocabulary, std::nullopt);
    }

    platform::ml::testing::TempFolder tmp;
    std::unique_ptr<AsrManager> asr;
    Vocabulary vocabulary;
    ChunkProcessor::SpliceSafeIds safe;
};

TEST_F(SeamGapDecode, SpeechMissingBetweenTwoTokensIsDecodedAgainAndSpliced) {
    // The merged list lost "world" at frame 40 and "again" at 60; the audio still holds them.
    const std::vector<ScriptedStep> audio{{10, 5, 1, 1}, {11, 6, 1, 1}, {40, 7, 1, 0.7f}, {60, 8, 1, 1}, {80, 10, 1, 1}};
    const std::vector<ChunkToken> merged{{5, 10, 1, 1}, {6, 11, 1, 1}, {10, 80, 1, 1}};
    const auto since = std::chrono::system_clock::now();
    const auto repaired = repair(audio, merged);
    // The gap runs from the end of "llo" (frame 12) to "ok" (frame 80).
    std::vector<std::string> lines;
    for (const auto& e : platform::SystemLog::shared().entries({}, platform::SystemLog::Level::info, since))
        if (e.message.rfind("Seam-gap repair", 0) == 0) lines.push_back(e.message);
    EXPECT_EQ(lines, std::vector<std::string>{"Seam-gap repair: recovered 2 tokens in 0.96s\u20136.40s gap"});
    EXPECT_EQ(ids(repaired), (std::vector<std::int64_t>{5, 6, 7, 8, 10}));
    ASSERT_EQ(repaired.size(), 5u);
    EXPECT_EQ(repaired[2], (ChunkToken{7, 40, 0.7f, 1}));
    EXPECT_EQ(repaired[3].timestamp, 60);
}

TEST_F(SeamGapDecode, OnlyLongAudibleGapsAreExamined) {
    struct Case {
        int nextStart;
        double minGap;
        float threshold;
        std::vector<std::int64_t> expected;
        std::int64_t duration = 1;
    };
    // "world" sits at frame 20; "he" at 10 (duration 1) leaves a gap from frame 11, and with a
    // duration of 3 frames from frame 13: the gap starts where the token ends.
    for (const Case& c : {Case{29, 1.5, 0.01f, {5, 7, 10}},     // 18 frames: examined
                          Case{28, 1.5, 0.01f, {5, 10}},        // 17 frames: not
                          Case{28, 0.1, 0.01f, {5, 7, 10}},     // minimum of 2 frames
                          Case{29, 1.5, 1.0e9f, {5, 10}},       // nothing above the threshold
                          Case{31, 1.5, 0.01f, {5, 7, 10}, 3},  // 18 frames after the token's end
                          Case{30, 1.5, 0.01f, {5, 10}, 3}}) {  // 17 frames after it (19 after its start)
        const auto repaired = repair({{10, 5, 1, 1}, {20, 7, 1, 1}, {c.nextStart, 10, 1, 1}},
                                     {{5, 10, 1, c.duration}, {10, c.nextStart, 1, 1}}, c.minGap, c.threshold);
        EXPECT_EQ(ids(repaired), c.expected) << c.nextStart << " " << c.minGap << " " << c.duration;
    }
}

TEST_F(SeamGapDecode, RecoveredTokensRepeatingTheAnchorsOrOutsideTheGapAreTrimmed) {
    // "he" again 4 frames after the left anchor, "ok" 3 frames before the right anchor "ok": both
    // duplicates; "llo" cannot start a splice; the token at nextStart − 1 is outside the gap.
    const std::vector<ScriptedStep> audio{{10, 5, 1, 1}, {14, 5, 1, 1}, {16, 6, 1, 1}, {25, 7, 1, 1},
                                          {57, 10, 1, 1}, {59, 8, 1, 1}, {60, 10, 1, 1}};
    const auto repaired = repair(audio, {{5, 10, 1, 1}, {10, 60, 1, 1}});
    EXPECT_EQ(ids(repaired), (std::vector<std::int64_t>{5, 7, 10}));
}

// The words a recovered stretch must not repeat are the nearest words on each side of the gap,
// past any punctuation that borders it: "he" before a "." on the left, "ok" after a "." on
// the right, and the very next word when it is one (not a later word).
TEST_F(SeamGapDecode, TheAnchorsAreTheWordsBeyondPunctuationBorderingTheGap) {
    struct Case {
        const char* name;
        std::vector<ScriptedStep> audio;
        std::vector<ChunkToken> merged;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {"punctuation on the left",
         {{10, 5, 1, 1}, {12, 9, 1, 1}, {16, 5, 1, 1}, {25, 7, 1, 1}, {60, 10, 1, 1}},
         {{5, 10, 1, 1}, {9, 12, 1, 1}, {10, 60, 1, 1}},
         {5, 9, 7, 10}},
        {"punctuation on the right",
         {{10, 5, 1, 1}, {25, 7, 1, 1}, {57, 10, 1, 1}, {60, 9, 1, 1}, {62, 10, 1, 1}},
         {{5, 10, 1, 1}, {9, 60, 1, 1}, {10, 62, 1, 1}},
         {5, 7, 9, 10}},
        {"a word on the right, more after it",
         {{10, 5, 1, 1}, {25, 7, 1, 1}, {57, 10, 1, 1}, {60, 10, 1, 1}, {100, 7, 1, 1}},
         {{5, 10, 1, 1}, {10, 60, 1, 1}, {7, 100, 1, 1}},
         {5, 7, 10, 7}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(repair(c.audio, c.merged)), c.expected) << c.name;
}

// A gap the window from its start cannot reach the end of: that window (187 frames from frame
// 11) finds nothing, so the window centred on the gap is decoded, its start truncated to the
// 1,280-sample grid and held inside the recording.
TEST_F(SeamGapDecode, AWindowCentredOnTheGapIsDecodedWhenTheFirstFindsNothing) {
    struct Case {
        std::int64_t totalSamples;
        int centredFrame;  // the centred window's first frame
    };
    // 400,000 samples: ⌊(14,080 + 372,480) / 2⌋ − 119,680 = 73,600, frame 57.5, so 57.
    // 310,000: the gap ends with the audio, ⌊(14,080 + 310,000) / 2⌋ − 119,680 = 42,360, so 33.
    for (const Case c : {Case{400000, 57}, Case{310000, 33}}) {
        SCOPED_TRACE(c.totalSamples);
        ChunkProcessor p = over(testing::scriptedAudio({{10, 5, 1, 1}, {210, 7, 1, 0.6f}, {291, 10, 1, 1}}, 1024,
                                                       static_cast<std::size_t>(c.totalSamples)));
        testing::RecordingChunkDecode recorder;
        p.chunkDecode = recorder.decode();
        const auto repaired = p.repairSeamGaps({{5, 10, 1, 1}, {10, 291, 1, 1}}, *asr, 2, 240000, 1.5, 0.01f, safe,
                                               vocabulary, Language::german);
        ASSERT_EQ(repaired.size(), 3u);
        EXPECT_EQ(repaired[1], (ChunkToken{7, 210, 0.6f, 1}));
        // The first pass's two windows (the next pass tries the two gaps the splice left).
        auto requests = recorder.requests();
        ASSERT_GE(requests.size(), 2u);
        requests.resize(2);
        EXPECT_EQ(requests[0].globalFrameOffset, 11);
        EXPECT_EQ(requests[1].globalFrameOffset, c.centredFrame);
        for (const auto& r : requests) {
            EXPECT_EQ(r.originalLength, 239360);
            EXPECT_EQ(r.actualAudioFrames, 187);
            EXPECT_EQ(r.contextFrameAdjustment, 0);
            EXPECT_FALSE(r.isLastChunk);
            EXPECT_EQ(r.language, Language::german);
            EXPECT_EQ(r.decoderLayers, 2);
            EXPECT_EQ(r.samples.size(), 240000u);
        }
    }
}

// A window that reaches the end of the recording is the last, holds what is left and counts its
// partial last frame whole.
TEST_F(SeamGapDecode, AWindowReachingTheEndIsLastAndCountsItsPartialFrame) {
    ChunkProcessor p = over(testing::scriptedAudio({{10, 5, 1, 1}, {60, 7, 1, 1}, {150, 10, 1, 1}}, 1024, 200000));
    testing::RecordingChunkDecode recorder;
    p.chunkDecode = recorder.decode();
    const auto repaired = p.repairSeamGaps({{5, 10, 1, 1}, {10, 150, 1, 1}}, *asr, 2, 240000, 1.5, 0.01f, safe,
                                           vocabulary, std::nullopt);
    EXPECT_EQ(ids(repaired), (std::vector<std::int64_t>{5, 7, 10}));
    const auto requests = recorder.requests();
    ASSERT_GE(requests.size(), 1u);
    // The window is held inside the recording: it starts at frame 0 and reads all 200,000 samples.
    EXPECT_EQ(requests[0].globalFrameOffset, 0);
    EXPECT_EQ(requests[0].originalLength, 200000);
    EXPECT_EQ(requests[0].actualAudioFrames, 157);  // 156.25 rounded up
    EXPECT_TRUE(requests[0].isLastChunk);
    EXPECT_FALSE(requests[0].language);
}

// At most 32 gaps are decoded again in a run: of 33 gaps that each lost a word, the last keeps
// its loss.
TEST_F(SeamGapDecode, ThirtyTwoGapsAreTriedAndNoMore) {
    std::vector<ScriptedStep> audio;
    std::vector<ChunkToken> merged;
    for (int k = 0; k <= 33; ++k) {
        audio.push_back({10 * k, 10, 1, 1});
        merged.push_back({10, 10 * k, 1, 1});
        if (k < 33) audio.push_back({10 * k + 5, 7, 1, 1});
    }
    ChunkProcessor p = over(testing::scriptedAudio(audio, 1024, 440000));
    testing::RecordingChunkDecode recorder;
    p.chunkDecode = recorder.decode();
    const auto repaired = p.repairSeamGaps(merged, *asr, 2, 240000, 0.1, 0.01f, safe, vocabulary, std::nullopt);
    ASSERT_EQ(repaired.size(), merged.size() + 32);
    EXPECT_EQ(recorder.requests().size(), 32u);
    EXPECT_EQ(repaired[repaired.size() - 3].timestamp, 315);  // the 32nd gap's word
    EXPECT_EQ(repaired[repaired.size() - 2].timestamp, 320);  // the 33rd gap: nothing
    EXPECT_EQ(repaired.back().timestamp, 330);
}

TEST(SeamGapRepairInput, FewerThanTwoTokensAreReturnedWithoutReadingAudio) {
    const ChunkProcessor p = ChunkProcessor::standard(std::make_shared<FailingSource>());
    AsrManager unloaded;
    const std::vector<ChunkToken> one{{5, 10, 1, 1}};
    EXPECT_EQ(p.repairSeamGaps(one, unloaded, 2, 240000, 1.5, 0.01f, std::nullopt, {}, std::nullopt), one);
    // With two tokens and a gap, the read error ends the call.
    EXPECT_THROW(p.repairSeamGaps({{5, 10, 1, 1}, {6, 100, 1, 1}}, unloaded, 2, 240000, 1.5, 0.01f, std::nullopt, {},
                                  std::nullopt),
                 std::runtime_error);
}

}  // namespace
}  // namespace ostrel
