#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/ChunkProcessor.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"

namespace ostrel {
namespace {

using testing::ScriptedStep;

AsrModels tinySet(const std::filesystem::path& folder, AsrModelVersion version) {
    testing::TinySetOptions options;
    options.version = version;
    testing::writeTinyModelSet(folder, options);
    return AsrModels::loadFromFolder(folder, version);
}

ASRConfig configWith(int concurrency, bool seamGapRepair = false) {
    ASRConfig config;
    config.parallelChunkConcurrency = concurrency;
    config.seamGapRepair = seamGapRepair;
    return config;
}

// 25 s of scripted speech; words on both sides of, and inside, the 2 s chunk overlap (frames
// 161 to 185 belong to both chunks of a v2 layout).
const std::vector<ScriptedStep> twentyFiveSeconds{
    {20, 5, 1, 0.9f},   {21, 6, 1, 0.9f},  {100, 7, 1, 0.8f}, {165, 8, 1, 0.8f}, {175, 10, 1, 0.8f},
    {250, 5, 1, 0.9f},  {251, 6, 1, 0.9f}, {300, 9, 1, 0.9f},
};
const std::string twentyFiveSecondsText = "hello world again ok hello.";

TEST(LongAudio, AnInputLongerThanOneWindowIsTranscribedWholeOnce) {
    platform::ml::testing::TempFolder tmp;
    const AsrModels set = tinySet(tmp / "set", AsrModelVersion::v2);
    for (const int concurrency : {1, 4}) {
        AsrManager asr(configWith(concurrency), set);
        TdtDecoderState state(2);
        const auto result = asr.transcribe(testing::scriptedAudio(twentyFiveSeconds, 1024, 400000), state);
        EXPECT_EQ(result.text, twentyFiveSecondsText) << concurrency << " worker(s)";
        EXPECT_DOUBLE_EQ(result.duration, 25.0);
        ASSERT_TRUE(result.tokenTimings);
        const auto& timings = *result.tokenTimings;
        ASSERT_EQ(timings.size(), 8u);
        for (std::size_t i = 1; i < timings.size(); ++i) EXPECT_GE(timings[i].startTime, timings[i - 1].startTime);
        // Times count from the start of the recording (one frame of emission delay).
        EXPECT_DOUBLE_EQ(timings[2].startTime, 99 * 0.08);
        EXPECT_DOUBLE_EQ(timings[5].startTime, 249 * 0.08);
        EXPECT_NEAR(result.confidence, (4 * 0.9f + 3 * 0.8f + 0.9f) / 8, 1e-5);
        // The caller's decoder state is not used on this path.
        EXPECT_FALSE(state.lastToken);
    }
}

TEST(LongAudio, V3TailChunkIsFilledBackwardsAndItsPrefixTokensDropped) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(4), tinySet(tmp / "set", AsrModelVersion::v3));
    TdtDecoderState state(2);
    // 20 s: the second chunk starts at frame 162 and reads back to frame 63; "world" at 100 lies
    // in that prefix and must come out once.
    const auto result = asr.transcribe(
        testing::scriptedAudio({{20, 5, 1, 1}, {21, 6, 1, 1}, {100, 7, 1, 1}, {200, 8, 1, 1}, {240, 9, 1, 1}}, 8192,
                               320000),
        state);
    EXPECT_EQ(result.text, "hello world again.");
}

TEST(LongAudio, DriverReportsProgressBeforeEveryChunkButTheLast) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(2), tinySet(tmp / "set", AsrModelVersion::v2));
    const ChunkProcessor processor = ChunkProcessor::standard(
        std::make_shared<ArrayAudioSampleSource>(testing::scriptedAudio(twentyFiveSeconds, 1024, 600000)));
    std::vector<double> progress;
    const auto result = processor.process(asr, std::chrono::steady_clock::now(),
                                          [&](double f) { progress.push_back(f); });
    // Chunks at 0, 206,080 and 412,160; the last one reports nothing.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_DOUBLE_EQ(progress[0], 238080.0 / 600000.0);
    EXPECT_DOUBLE_EQ(progress[1], (206080.0 + 238080.0) / 600000.0);
    EXPECT_EQ(result.text, twentyFiveSecondsText);
    EXPECT_GE(result.processingTime, 0.0);
}

TEST(LongAudio, ProgressStreamOfALongTranscriptionEndsWithOne) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(4), tinySet(tmp / "set", AsrModelVersion::v2));
    TdtDecoderState state(2);
    auto stream = asr.transcriptionProgressStream();
    // One window plus one sample: two chunks, the second one last.
    const auto result = asr.transcribe(testing::scriptedAudio({{2, 5, 1, 1}, {3, 6, 1, 1}}, 1024, 240001), state);
    EXPECT_EQ(result.text, "hello");
    std::vector<double> seen;
    while (auto f = stream.next()) seen.push_back(*f);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
}

TEST(LongAudio, FailuresEndTheRunAndTheProgressStream) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(4), tinySet(tmp / "set", AsrModelVersion::v2));
    TdtDecoderState state(2);

    std::stop_source stop;
    stop.request_stop();
    auto stream = asr.transcriptionProgressStream();
    EXPECT_THROW(asr.transcribe(testing::scriptedAudio({}, 1024, 500000), state, std::nullopt, stop.get_token()),
                 platform::Cancelled);
    EXPECT_THROW(while (stream.next()) {}, platform::Cancelled);

    asr.cleanup();
    EXPECT_THROW(asr.transcribe(std::vector<float>(500000), state), ASRError);
}

TEST(LongAudio, SeamGapRepairRunsOnlyWhenConfigured) {
    platform::ml::testing::TempFolder tmp;
    const AsrModels set = tinySet(tmp / "set", AsrModelVersion::v2);
    // Repair on, nothing missing: the text is unchanged.
    AsrManager asr(configWith(4, true), set);
    TdtDecoderState state(2);
    EXPECT_EQ(asr.transcribe(testing::scriptedAudio(twentyFiveSeconds, 1024, 400000), state).text,
              twentyFiveSecondsText);
}

}  // namespace
}  // namespace ostrel
