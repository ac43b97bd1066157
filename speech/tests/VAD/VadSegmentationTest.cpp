#include "speech/VAD/VadManager.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using Range = std::pair<std::int64_t, std::int64_t>;

namespace {

std::vector<VadResult> resultsOf(const std::vector<float>& probabilities) {
    std::vector<VadResult> out;
    for (float p : probabilities) out.push_back({p, p >= 0.85f, 0.0, VadState::initial()});
    return out;
}

std::vector<Range> sampleRanges(const std::vector<VadSegment>& segments) {
    std::vector<Range> out;
    for (const auto& s : segments) out.emplace_back(s.startSample(16000), s.endSample(16000));
    return out;
}

std::vector<float> workedExample() {
    std::vector<float> p(60, 0.95f);
    p[20] = p[21] = 0.2f;
    p[40] = 0.6f;
    return p;
}

}  // namespace

TEST(VadSegmentation, TheSixtyChunkRecordingIsSplitAtItsClearPause) {
    const VadManager vad(VadConfig{}, LoadedModel{});
    const auto segments = vad.segmentSpeech(resultsOf(workedExample()), 245760);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (VadSegment{0.0, 83520.0 / 16000}));
    EXPECT_EQ(segments[1], (VadSegment{88512.0 / 16000, 245760.0 / 16000}));
    EXPECT_DOUBLE_EQ(segments[0].endTime, 5.22);
    EXPECT_DOUBLE_EQ(segments[1].startTime, 5.532);
    EXPECT_DOUBLE_EQ(segments[1].endTime, 15.36);
}

TEST(VadSegmentation, Examples) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<float> longSpeech(200, 0.9f);  // 51.2 s
    struct Case {
        const char* name;
        std::vector<float> probabilities;
        std::int64_t total;
        VadSegmentationConfig::Fields config;
        std::vector<Range> expected;
    };
    const Case cases[] = {
        {"silence of four chunks ends speech where it began; speech on the last chunk runs to the end",
         {0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f}, 28672, {}, {{0, 9792}, {22976, 28672}}},
        {"a pause exactly as long as the minimum silence ends speech",
         {0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f}, 24576, {.minSilenceDuration = 0.256, .speechPadding = 0},
         {{0, 8192}, {16384, 24576}}},
        {"with no minimum silence one quiet chunk ends speech", {0.9f, 0.1f, 0.9f}, 12288,
         {.minSilenceDuration = 0, .speechPadding = 0}, {{0, 4096}, {8192, 12288}}},
        {"a gap under twice the padding is shared half and half",
         {0.9f, 0.1f, 0.1f, 0.9f}, 16384, {.minSilenceDuration = 0.25, .speechPadding = 0.3},
         {{0, 8192}, {8192, 16384}}},
        {"a split whose resume point is not before the chunk does not resume speech",
         {0.9f, 0.9f, 0.1f, 0.9f, 0.9f, 0.9f}, 24576, {.maxSpeechDuration = 1.0}, {{0, 9792}, {14784, 24576}}},
        {"the limit passed during a pause, before any candidate: cut at the chunk",
         {0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f}, 28672, {.maxSpeechDuration = 1.0},
         {{0, 13888}, {14784, 28672}}},
        {"a single quiet chunk", {0.1f}, 4096, {}, {}},
        {"speech only on the last chunk", {0.1f, 0.1f, 0.9f}, 12288, {}, {{6592, 12288}}},
        {"speech only on a last chunk shorter than the minimum speech", {0.1f, 0.1f, 0.9f}, 8192 + 1000, {}, {}},
        {"a shorter audio length caps the end", {0.9f, 0.9f, 0.9f}, 10000, {}, {{0, 10000}}},
        {"an audio length of one sample is segmented", {0.9f}, 1, {.minSpeechDuration = 0}, {{0, 1}}},
        {"no limit: no split however long", longSpeech, 819200, {.maxSpeechDuration = inf}, {{0, 819200}}},
        {"the default limit cuts pause-free speech at the chunk past 216,704 samples; speech starts again on the next",
         longSpeech, 819200, {}, {{0, 218688}, {219584, 439872}, {440768, 661056}, {661952, 819200}}},
        {"speech as long as the maximum is not split; the chunk past it is",
         {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f}, 24576, {.maxSpeechDuration = 0.768, .speechPadding = 0},
         {{0, 12288}, {16384, 24576}}},
        {"a one-chunk pause is a split candidate by default", {0.9f, 0.1f, 0.9f, 0.9f}, 16384,
         {.maxSpeechDuration = 1.0}, {{0, 5696}, {6592, 16384}}},
        {"a one-chunk pause is no candidate when the split silence must exceed a chunk",
         {0.9f, 0.1f, 0.9f, 0.9f}, 16384, {.maxSpeechDuration = 1.0, .minSilenceAtMaxSpeech = 0.256},
         {{0, 13888}}},
        {"no clear pause: the longest pause is the split point",
         {0.9f, 0.6f, 0.6f, 0.9f, 0.6f, 0.9f, 0.9f, 0.9f}, 32768, {.maxSpeechDuration = 2.0},
         {{0, 5696}, {10688, 32768}}},
        {"two clear pauses of equal length: the earlier is the split point",
         {0.9f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.9f, 0.9f}, 32768, {.maxSpeechDuration = 2.0},
         {{0, 5696}, {6592, 32768}}},
        {"no clear pause and two pauses of equal length: the earlier is the split point",
         {0.9f, 0.6f, 0.9f, 0.6f, 0.9f, 0.9f, 0.9f, 0.9f}, 32768, {.maxSpeechDuration = 2.0},
         {{0, 5696}, {6592, 32768}}},
        {"a pause is clear when its lowest chunk is, not only its first: the shorter clear pause is the split point",
         {0.9f, 0.6f, 0.1f, 0.9f, 0.6f, 0.6f, 0.6f, 0.9f, 0.9f, 0.9f}, 40960, {.maxSpeechDuration = 2.0},
         {{0, 5696}, {10688, 40960}}},
        {"a pause whose lowest probability equals the split threshold is clear: the shorter one is the split point",
         {0.9f, 0.3f, 0.9f, 0.6f, 0.6f, 0.9f, 0.9f, 0.9f}, 32768, {.maxSpeechDuration = 2.0},
         {{0, 5696}, {6592, 32768}}},
        {"no clear pause and the longest-pause rule off: the last pause",
         {0.9f, 0.6f, 0.6f, 0.9f, 0.6f, 0.9f, 0.9f, 0.9f}, 32768,
         {.maxSpeechDuration = 2.0, .useMaxPossibleSilenceAtMaxSpeech = false}, {{0, 17984}, {18880, 32768}}},
        {"probabilities between the thresholds keep speech going, however many",
         {0.9f, 0.75f, 0.75f, 0.75f, 0.75f, 0.9f}, 24576, {}, {{0, 24576}}},
        {"just above the silence threshold (0.85 - 0.15) is still speech",
         {0.9f, 0.71f, 0.71f, 0.71f, 0.71f, 0.9f}, 24576, {}, {{0, 24576}}},
        {"just below it four chunks are a pause that ends speech",
         {0.9f, 0.69f, 0.69f, 0.69f, 0.69f, 0.9f}, 24576, {}, {{0, 5696}, {18880, 24576}}},
        {"a probability between the thresholds keeps a pause that has begun",
         {0.9f, 0.1f, 0.75f, 0.1f, 0.1f, 0.9f}, 24576, {}, {{0, 5696}, {18880, 24576}}},
        {"an explicit silence threshold sets the speech threshold above it",
         {0.5f, 0.5f, 0.5f}, 12288, {.negativeThreshold = 0.3f}, {{0, 12288}}},
        {"the same probabilities under the default threshold", {0.5f, 0.5f, 0.5f}, 12288, {}, {}},
        {"a pause cut short by the end of the recording: speech runs to the end",
         {0.9f, 0.9f, 0.1f, 0.1f, 0.1f}, 20480, {}, {{0, 20480}}},
        {"speech shorter than the minimum is dropped", {0.1f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f}, 24576,
         {.minSpeechDuration = 0.3}, {}},
    };
    const VadManager vad(VadConfig{}, LoadedModel{});
    for (const auto& c : cases)
        EXPECT_EQ(sampleRanges(vad.segmentSpeech(resultsOf(c.probabilities), c.total, VadSegmentationConfig(c.config))),
                  c.expected)
            << c.name;
}

TEST(VadSegmentation, NothingToSegment) {
    const VadManager vad(VadConfig{}, LoadedModel{});
    EXPECT_TRUE(vad.segmentSpeech(std::vector<VadResult>{}, 4096).empty());
    EXPECT_TRUE(vad.segmentSpeech(resultsOf({0.9f, 0.9f}), 0).empty());
    EXPECT_TRUE(vad.segmentSpeech(resultsOf({0.9f, 0.9f}), -5).empty());
}

TEST(VadSegmentation, TheDetectorsThresholdIsTheSpeechThreshold) {
    const VadManager lenient(VadConfig{.defaultThreshold = 0.5f}, LoadedModel{});
    EXPECT_EQ(sampleRanges(lenient.segmentSpeech(resultsOf({0.5f, 0.5f, 0.5f}), 12288)),
              (std::vector<Range>{{0, 12288}}));
}

TEST(VadSegmentation, SegmentAudioReturnsTheSamplesOfEachPaddedSegment) {
    platform::ml::testing::TempFolder tmp;
    VadManager vad(VadConfig{}, platform::ml::Model::load(writeScriptedVadModel(tmp / "Vad.mlmodelc")));
    // Three loud chunks (the scripted probability is a chunk's first sample), then four quiet ones.
    std::vector<float> samples(3 * 4096, 0.9f);
    samples.resize(7 * 4096, 0.0f);
    samples[3 * 4096 + 10] = 0.5f;  // marks a sample inside the padding
    const auto segments = vad.segmentSpeech(samples);
    ASSERT_EQ(sampleRanges(segments), (std::vector<Range>{{0, 13888}}));
    const auto pieces = vad.segmentSpeechAudio(samples);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], std::vector<float>(samples.begin(), samples.begin() + 13888));
}

TEST(VadSegmentation, SegmentAudioCutsEachPieceAtItsPaddedStartAndEnd) {
    platform::ml::testing::TempFolder tmp;
    VadManager vad(VadConfig{}, platform::ml::Model::load(writeScriptedVadModel(tmp / "Vad.mlmodelc")));
    // Chunks 2-4 and 9-11 loud (the scripted probability is a chunk's first sample), the rest
    // quiet; every other sample is a distinct small value, so a piece shows where it was cut.
    std::vector<float> samples(12 * 4096, 0.0f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t k = i / 4096;
        const bool loud = (k >= 2 && k <= 4) || k >= 9;
        samples[i] = i % 4096 == 0 ? (loud ? 0.9f : 0.0f) : static_cast<float>(i % 997) * 1e-4f;
    }
    ASSERT_EQ(sampleRanges(vad.segmentSpeech(samples)), (std::vector<Range>{{6592, 22080}, {35264, 49152}}));
    const auto pieces = vad.segmentSpeechAudio(samples);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], std::vector<float>(samples.begin() + 6592, samples.begin() + 22080));
    EXPECT_EQ(pieces[1], std::vector<float>(samples.begin() + 35264, samples.end()));
}
