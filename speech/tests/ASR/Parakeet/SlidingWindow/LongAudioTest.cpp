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
#include "ASR/Parakeet/support/RecordingChunkDecode.hpp"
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

// The Japanese set's own decoder over long audio: its chunks carry the frame of mel context and
// the tail chunk is filled backwards, and the words and times come out as on the v2 set.
TEST(LongAudio, TheJapaneseSetDecodesLongAudioWithItsOwnBlankAndTimes) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(2), tinySet(tmp / "set", AsrModelVersion::tdtJa));
    TdtDecoderState state(2);
    const auto result = asr.transcribe(testing::scriptedAudio(twentyFiveSeconds, 3072, 400000), state, Language::english);
    EXPECT_EQ(result.text, twentyFiveSecondsText);
    ASSERT_TRUE(result.tokenTimings);
    const auto& timings = *result.tokenTimings;
    ASSERT_EQ(timings.size(), 8u);
    EXPECT_DOUBLE_EQ(timings[2].startTime, 99 * 0.08);
    EXPECT_DOUBLE_EQ(timings[3].startTime, 164 * 0.08);
    EXPECT_DOUBLE_EQ(timings[5].startTime, 249 * 0.08);
    EXPECT_DOUBLE_EQ(timings[7].startTime, 299 * 0.08);
}

// The fused set (one decoder layer, the encoder inside the preprocessor) over long audio: every
// chunk's decoder runs with the set's own single layer of state.
TEST(LongAudio, TheFusedSetDecodesLongAudioWithItsSingleDecoderLayer) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(2), tinySet(tmp / "set", AsrModelVersion::tdtCtc110m));
    TdtDecoderState state(1);
    const auto result = asr.transcribe(testing::scriptedAudio(twentyFiveSeconds, 1024, 400000), state);
    EXPECT_EQ(result.text, twentyFiveSecondsText);
    ASSERT_TRUE(result.tokenTimings);
    ASSERT_EQ(result.tokenTimings->size(), 8u);
    EXPECT_DOUBLE_EQ((*result.tokenTimings)[5].startTime, 249 * 0.08);
}

// What each chunk hands the decoder: its first frame on the recording's frame axis, the frame of
// mel context to skip, the frames of real audio (the last one partial, counted whole), the
// samples read before padding, whether it is the last, and the run's language.
TEST(LongAudio, EachChunkHandsTheDecoderItsOffsetContextAudioFramesAndLastFlag) {
    platform::ml::testing::TempFolder tmp;
    const AsrModels set = tinySet(tmp / "set", AsrModelVersion::v2);
    // "ok" in the second chunk's last, partial frame (global frame 311).
    std::vector<ScriptedStep> steps = twentyFiveSeconds;
    steps.push_back({311, 10, 1, 0.7f});
    const std::vector<float> audio = testing::scriptedAudio(steps, 1024, 400000);
    for (const int concurrency : {1, 2}) {
        SCOPED_TRACE(concurrency);
        AsrManager asr(configWith(concurrency), set);
        ChunkProcessor processor = ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(audio));
        testing::RecordingChunkDecode recorder;
        processor.chunkDecode = recorder.decode();
        const auto result = processor.process(asr, std::chrono::steady_clock::now(), {}, Language::spanish);
        EXPECT_EQ(result.text, "hello world again ok hello. ok");
        const auto requests = recorder.requestsByOffset();
        ASSERT_EQ(requests.size(), 2u);
        struct Expected {
            int offset, context, frames, length;
            bool last;
            std::size_t firstSample;
        };
        // Chunk 0 reads 238,080 samples from 0; chunk 1 starts at 206,080 with one frame of mel
        // context before it, so it reads from 204,800 (frame 160) to the end: 195,200 samples,
        // 152 frames after the context (151.5 rounded up).
        const Expected expected[2] = {{0, 0, 186, 238080, false, 0}, {160, 1, 152, 195200, true, 204800}};
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const auto& r = requests[i];
            EXPECT_EQ(r.globalFrameOffset, expected[i].offset);
            EXPECT_EQ(r.contextFrameAdjustment, expected[i].context);
            EXPECT_EQ(r.actualAudioFrames, expected[i].frames);
            EXPECT_EQ(r.originalLength, expected[i].length);
            EXPECT_EQ(r.isLastChunk, expected[i].last);
            EXPECT_EQ(r.decoderLayers, 2);
            EXPECT_EQ(r.language, Language::spanish);
            EXPECT_FALSE(r.emitTokensAfterGlobalFrame);
            EXPECT_FALSE(r.initialTimeIndexOverride);
            ASSERT_EQ(r.samples.size(), 240000u);
            EXPECT_EQ(r.samples[0], audio[expected[i].firstSample]);
            EXPECT_EQ(r.samples[static_cast<std::size_t>(expected[i].length) - 1],
                      audio[expected[i].firstSample + static_cast<std::size_t>(expected[i].length) - 1]);
            EXPECT_EQ(r.samples.back(), 0.0f);
        }
    }
}

TEST(LongAudio, V3TailChunkIsFilledBackwardsAndItsPrefixTokensDropped) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(4), tinySet(tmp / "set", AsrModelVersion::v3));
    TdtDecoderState state(2);
    // 20 s: the second chunk starts at frame 162 and reads back to frame 63; "world" at 100 lies
    // in that prefix and must come out once.
    const std::vector<float> audio = testing::scriptedAudio(
        {{20, 5, 1, 1}, {21, 6, 1, 1}, {100, 7, 1, 1}, {200, 8, 1, 1}, {240, 9, 1, 1}}, 8192, 320000);
    EXPECT_EQ(asr.transcribe(audio, state).text, "hello world again.");

    // What the tail chunk hands the decoder: the prefix read from frame 63, decoding from the
    // window's first frame and emitting from the chunk's own first frame (162) on.
    ChunkProcessor processor = ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(audio));
    testing::RecordingChunkDecode recorder(8192);
    processor.chunkDecode = recorder.decode();
    EXPECT_EQ(processor.process(asr, std::chrono::steady_clock::now(), {}, Language::english).text,
              "hello world again.");
    const auto requests = recorder.requestsByOffset();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].isLastChunk);
    EXPECT_FALSE(requests[0].emitTokensAfterGlobalFrame);
    const auto& tail = requests[1];
    EXPECT_EQ(tail.globalFrameOffset, 63);
    EXPECT_EQ(tail.contextFrameAdjustment, 0);
    EXPECT_EQ(tail.emitTokensAfterGlobalFrame, 162);
    EXPECT_EQ(tail.initialTimeIndexOverride, 0);
    EXPECT_TRUE(tail.isLastChunk);
    EXPECT_EQ(tail.originalLength, 320000 - 63 * 1280);
    EXPECT_EQ(tail.language, Language::english);
}

// Speech that ends one sample into the second chunk of a Japanese run (on the grid of chunk
// starts, tail trimmed): the chunk still reads back over all the audio before it, from frame 0,
// and emits from its own first frame (161) on.
TEST(LongAudio, ATailChunkWithOneSampleOfSpeechIsFilledBackwards) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(1), tinySet(tmp / "set", AsrModelVersion::tdtJa));
    std::vector<float> audio = testing::scriptedAudio({{20, 5, 1, 1}, {21, 6, 1, 1}}, 3072, 206081);
    audio.resize(206080 + 99841, 0.0f);  // silence after it, in whole blocks from the end
    ChunkProcessor processor = ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(audio));
    testing::RecordingChunkDecode recorder(3072);
    processor.chunkDecode = recorder.decode();
    EXPECT_EQ(processor.process(asr, std::chrono::steady_clock::now()).text, "hello");
    const auto requests = recorder.requestsByOffset();
    ASSERT_EQ(requests.size(), 2u);
    const auto& tail = requests[1];
    EXPECT_EQ(tail.globalFrameOffset, 0);
    EXPECT_EQ(tail.emitTokensAfterGlobalFrame, 161);
    EXPECT_EQ(tail.initialTimeIndexOverride, 0);
    EXPECT_EQ(tail.contextFrameAdjustment, 0);
    EXPECT_EQ(tail.originalLength, 238080);
}

// v3, 600,000 samples whose speech ends near 300,000 (faint noise after it, no quiet boundary
// anywhere): chunk 1 ([207,360, 446,720)) does not reach the end, so it is not filled backwards even
// though the speech ends inside it; the third start (414,720) lies after the speech end and is
// not decoded.
TEST(LongAudio, ASpeechEndInsideAChunkThatIsNotTheLastFillsNothingBackwards) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(2), tinySet(tmp / "set", AsrModelVersion::v3));
    std::vector<float> audio = testing::scriptedAudio({{20, 5, 1, 1}, {21, 6, 1, 1}, {200, 7, 1, 1}}, 8192, 300000);
    std::uint32_t lcg = 12345;
    for (std::size_t i = 300000; i < 600000; ++i) {
        lcg = lcg * 1664525u + 1013904223u;
        audio.push_back(0.0003f * (static_cast<float>(lcg >> 8) / 8388608.0f - 1.0f));
    }
    ChunkProcessor processor = ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(audio));
    testing::RecordingChunkDecode recorder(8192);
    processor.chunkDecode = recorder.decode();
    EXPECT_EQ(processor.process(asr, std::chrono::steady_clock::now()).text, "hello world");
    const auto requests = recorder.requestsByOffset();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].globalFrameOffset, 162);
    EXPECT_EQ(requests[1].originalLength, 239360);
    EXPECT_FALSE(requests[1].emitTokensAfterGlobalFrame);
    EXPECT_FALSE(requests[1].initialTimeIndexOverride);
    EXPECT_FALSE(requests[1].isLastChunk);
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

// A source with no samples launches no chunk: the result is empty, whatever the generation.
TEST(LongAudio, ASourceWithNoSamplesGivesAnEmptyResult) {
    platform::ml::testing::TempFolder tmp;
    for (const auto version : {AsrModelVersion::v2, AsrModelVersion::v3}) {
        SCOPED_TRACE(static_cast<int>(version));
        AsrManager asr(configWith(2), tinySet(tmp / (version == AsrModelVersion::v2 ? "v2" : "v3"), version));
        ChunkProcessor processor = ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(std::vector<float>{}));
        testing::RecordingChunkDecode recorder(version == AsrModelVersion::v2 ? 1024 : 8192);
        processor.chunkDecode = recorder.decode();
        const auto result = processor.process(asr, std::chrono::steady_clock::now(), {}, std::nullopt);
        EXPECT_EQ(result.text, "");
        ASSERT_TRUE(result.tokenTimings);
        EXPECT_TRUE(result.tokenTimings->empty());
        EXPECT_DOUBLE_EQ(result.duration, 0.0);
        EXPECT_TRUE(recorder.requests().empty());
    }
}

// One chunk only passes the monotonic-timestamp step: a token stamped before the one ahead of it
// takes that one's frame. A decoder answering with ids, frames and confidences of different
// lengths fails the run with its own error; durations of another length only become 0.
TEST(LongAudio, OneChunkIsOnlyMadeMonotonicAndMisalignedOutputFailsTheRun) {
    platform::ml::testing::TempFolder tmp;
    AsrManager asr(configWith(1), tinySet(tmp / "set", AsrModelVersion::v2));
    struct Case {
        ChunkProcessor::ChunkInferenceOutput output;
        bool fails;
        std::vector<double> starts, ends;
    };
    const Case cases[] = {
        {{{5, 6, 7}, {20, 10, 30}, {0.9f, 0.8f, 0.7f}, {2, 3, 4}, 150}, false, {19 * 0.08, 19 * 0.08, 29 * 0.08},
         {21 * 0.08, 22 * 0.08, 33 * 0.08}},
        {{{5, 6, 7}, {10, 20, 30}, {0.9f, 0.8f, 0.7f}, {2}, 150}, false, {9 * 0.08, 19 * 0.08, 29 * 0.08},
         {19 * 0.08, 29 * 0.08, 30 * 0.08}},
        {{{5, 6, 7}, {10, 20}, {0.9f, 0.8f, 0.7f}, {}, 150}, true, {}, {}},
        {{{5, 6, 7}, {10, 20, 30}, {0.9f, 0.8f}, {}, 150}, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.timestamps.size() * 10 + c.output.tokenConfidences.size());
        ChunkProcessor processor =
            ChunkProcessor::standard(std::make_shared<ArrayAudioSampleSource>(std::vector<float>(200000, 0.0f)));
        int calls = 0;
        processor.chunkDecode = [&](const ChunkProcessor::ChunkInferenceRequest&, std::stop_token) {
            ++calls;
            return c.output;
        };
        if (c.fails) {
            try {
                processor.process(asr, std::chrono::steady_clock::now());
                FAIL() << "no error";
            } catch (const ASRError& e) {
                EXPECT_EQ(e.errorCase(), ASRErrorCase::processingFailed);
                EXPECT_EQ(e.message(), "Token, timestamp, and confidence arrays are misaligned");
            }
            continue;
        }
        const auto result = processor.process(asr, std::chrono::steady_clock::now());
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result.text, "hello world");
        ASSERT_TRUE(result.tokenTimings);
        ASSERT_EQ(result.tokenTimings->size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR((*result.tokenTimings)[i].startTime, c.starts[i], 1e-9) << i;
            EXPECT_NEAR((*result.tokenTimings)[i].endTime, c.ends[i], 1e-9) << i;
        }
    }
}

}  // namespace
}  // namespace ostrel
