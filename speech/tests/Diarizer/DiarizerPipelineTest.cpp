#include "speech/Diarizer/Core/DiarizerManager.hpp"
#include "speech/Diarizer/DiarizerError.hpp"
#include "speech/Diarizer/Extraction/AudioValidation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <span>
#include <tuple>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "Diarizer/support/ScriptedDiarizerModels.hpp"
#include "Diarizer/support/Voices.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

constexpr double kStep = 0.016875;

// Audio built in whole segmentation frames: (frames, level) pieces.
std::vector<float> framesAudio(const std::vector<std::pair<int, float>>& pieces, int totalFrames = 0) {
    std::vector<float> out;
    for (const auto& [frames, level] : pieces) out.insert(out.end(), static_cast<std::size_t>(frames * kSamplesPerFrame), level);
    if (totalFrames * kSamplesPerFrame > static_cast<std::int64_t>(out.size())) out.resize(static_cast<std::size_t>(totalFrames * kSamplesPerFrame), 0.0f);
    return out;
}

class DiarizerPipelineTest : public ::testing::Test {
protected:
    DiarizerPipelineTest() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        writeScriptedDiarizerModels(folder.path());
        models = DiarizerModels::load(folder / "pyannote_segmentation.mlmodelc", folder / "wespeaker_v2.mlmodelc");
    }
    ~DiarizerPipelineTest() override { platform::SystemLog::shared().setEcho(nullptr); }

    platform::ml::testing::TempFolder folder;
    DiarizerModels models;
};

struct Turn {
    std::string speaker;
    double start, end;
};

void expectTurns(const std::vector<TimedSpeakerSegment>& got, const std::vector<Turn>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].speakerId, expected[i].speaker) << i;
        EXPECT_NEAR(got[i].startTimeSeconds, expected[i].start, 1e-4) << i;
        EXPECT_NEAR(got[i].endTimeSeconds, expected[i].end, 1e-4) << i;
    }
}

}  // namespace

TEST_F(DiarizerPipelineTest, TwoScriptedSpeakersGiveTurnsOnFrameBoundaries) {
    DiarizerManager manager;
    manager.initialize(models);
    // A 150 frames, B 150, silence 50, A 59 (too short), silence 30, B 60 (just long enough).
    const auto audio = framesAudio({{150, 0.1f}, {150, 0.2f}, {50, 0.0f}, {59, 0.1f}, {30, 0.0f}, {60, 0.2f}}, 592);
    const auto result = manager.performCompleteDiarization(audio);
    expectTurns(result.segments,
                {{"1", 0, 150 * kStep}, {"2", 150 * kStep, 300 * kStep}, {"2", 439 * kStep, 499 * kStep}});
    // Quality: whole-chunk activity over the turn's frames, times min(|embedding| / 10, 1).
    EXPECT_NEAR(result.segments[0].qualityScore, 209.0f / 150.0f * 0.1f, 1e-4);
    EXPECT_NEAR(result.segments[2].qualityScore, 210.0f / 60.0f * 0.1f, 1e-4);
    EXPECT_FALSE(result.speakerDatabase);
    EXPECT_FALSE(result.timings);
    EXPECT_FALSE(result.chunkEmbeddings);

    // The database persists: a second call on the same audio keeps the ids.
    const auto again = manager.performCompleteDiarization(audio, 16000, 100);
    expectTurns(again.segments, {{"1", 100, 100 + 150 * kStep},
                                 {"2", 100 + 150 * kStep, 100 + 300 * kStep},
                                 {"2", 100 + 439 * kStep, 100 + 499 * kStep}});
    EXPECT_EQ(manager.speakerManager.speakerCount(), 2u);
}

TEST_F(DiarizerPipelineTest, NonFiniteSamplesAreHeardAsSilence) {
    // Every 97th sample lies; the scripted models read the levels, so a kept lie would move the
    // turns and the embeddings.
    const auto [lying, silent] = withNonFiniteSamples(framesAudio({{150, 0.1f}, {150, 0.2f}, {50, 0.0f}, {60, 0.2f}}, 592));
    auto turns = [&](const std::vector<float>& audio) {
        DiarizerManager manager;
        manager.initialize(models);
        std::vector<std::tuple<std::string, float, float, float>> out;
        for (const auto& s : manager.performCompleteDiarization(audio).segments)
            out.emplace_back(s.speakerId, s.startTimeSeconds, s.endTimeSeconds, s.qualityScore);
        return std::make_pair(out, manager.extractSpeakerEmbedding(std::span(audio).first(16000)));
    };
    const auto twin = turns(silent);
    EXPECT_FALSE(twin.first.empty());
    EXPECT_EQ(turns(lying), twin);
}

TEST_F(DiarizerPipelineTest, ChunksAtTenSecondStepsWithProgressAndAZeroPaddedTail) {
    DiarizerConfig config;
    config.debugMode = true;
    DiarizerManager manager(config);
    manager.initialize(models);
    // 0-10 s: speaker voice 0.1; 10-20 s: voice 0.2 throughout; 20-25 s: voice 0.1.
    const auto audio = scriptedAudio(std::vector<std::pair<double, float>>{{10.0, 0.1f}, {10.0, 0.2f}, {5.0, 0.1f}});
    std::vector<double> progress;
    const auto result = manager.performCompleteDiarization(audio, 16000, 0, [&](double p) { progress.push_back(p); });
    EXPECT_EQ(progress, (std::vector<double>{0.4, 0.8, 1.0, 1.0}));
    // The tail chunk holds 5 s and then zeros, not what the previous chunk left behind.
    const double tailEnd = 20 + 297 * kStep;
    expectTurns(result.segments, {{"1", 0, 589 * kStep}, {"2", 10, 10 + 589 * kStep}, {"1", 20, tailEnd}});
    ASSERT_TRUE(result.timings);
    EXPECT_EQ(result.timings->audioLoadingSeconds, 0);
    // Each stage's time is the sum over the three chunks: every model run takes some time.
    EXPECT_GT(result.timings->segmentationSeconds, 0);
    EXPECT_GT(result.timings->embeddingExtractionSeconds, 0);
    EXPECT_GE(result.timings->speakerClusteringSeconds, 0);
    EXPECT_LT(result.timings->segmentationSeconds, result.timings->totalProcessingSeconds + 1e-12);
    EXPECT_EQ(result.timings->modelCompilationSeconds, models.compilationDuration);
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
    EXPECT_FALSE(result.chunkEmbeddings);
}

TEST_F(DiarizerPipelineTest, EmptyAudioOverlapAndStepChecks) {
    DiarizerManager manager;
    EXPECT_THROW(manager.performCompleteDiarization(std::vector<float>(16000, 0.1f)), DiarizerError);
    manager.initialize(models);
    std::vector<double> progress;
    const auto empty = manager.performCompleteDiarization({}, 16000, 0, [&](double p) { progress.push_back(p); });
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_EQ(progress, std::vector<double>{1.0});

    // A sample rate that is not positive is named as such, before any chunk size is worked out.
    for (std::int64_t rate : {0, -16000}) {
        try {
            manager.performCompleteDiarization(std::vector<float>(32000, 0.1f), rate);
            ADD_FAILURE() << rate << " Hz was accepted";
        } catch (const DiarizerError& e) {
            EXPECT_EQ(e.errorCase(), DiarizerErrorCase::processingFailed);
            EXPECT_EQ(e.message(), "Sample rate must be positive") << rate;
        }
    }

    for (auto [duration, overlap] : std::vector<std::pair<float, float>>{{0.4f, 0.0f}, {10, 10}, {10, 12}, {NAN, 0}, {1e30f, 0}, {1e12f, 0}, {10, 1e12f}}) {
        DiarizerConfig c;
        c.chunkDuration = duration;
        c.chunkOverlap = overlap;
        DiarizerManager m(c);
        m.initialize(models);
        try {
            m.performCompleteDiarization(std::vector<float>(32000, 0.1f));
            ADD_FAILURE() << duration << " / " << overlap << " was accepted";
        } catch (const DiarizerError& e) {
            EXPECT_EQ(e.errorCase(), DiarizerErrorCase::processingFailed);
        }
    }
}

TEST_F(DiarizerPipelineTest, OverlappingChunksEmitEachStretchOnceAndStoreItOnce) {
    DiarizerConfig config;
    config.chunkOverlap = 2;
    DiarizerManager manager(config);
    manager.initialize(models);
    // Voice 0.1 for 16 s: chunks at 0 and 8 s (10 s long), overlapping in 8-10 s.
    const auto audio = scriptedAudio(std::vector<std::pair<double, float>>{{16.0, 0.1f}});
    const auto result = manager.performCompleteDiarization(audio);
    ASSERT_EQ(result.segments.size(), 2u);
    EXPECT_NEAR(result.segments[0].startTimeSeconds, 0, 1e-5);
    const double secondStart = 8 + 119 * kStep;  // first frame at or after 10 s
    EXPECT_NEAR(result.segments[1].startTimeSeconds, secondStart, 1e-4);
    EXPECT_GE(result.segments[1].startTimeSeconds, result.segments[0].endTimeSeconds - 1e-4);
    // The database counted each second once: 589 frames, then the new frames of the second chunk.
    const auto speaker = manager.speakerManager.getSpeaker("1");
    ASSERT_TRUE(speaker);
    const float newFrames = static_cast<float>(std::ceil((6.0 * 16000) / kSamplesPerFrame) - 0);
    EXPECT_NEAR(speaker->duration, (589 + newFrames) * kStep, 1e-3);
    // The second chunk's activity counts only its new frames, all of them in its one turn.
    EXPECT_NEAR(result.segments[1].qualityScore, 0.1f, 1e-5);
    EXPECT_LT(speaker->duration, 16.1f);
}

TEST_F(DiarizerPipelineTest, SingleEmbeddingAndChecks) {
    DiarizerManager manager;
    EXPECT_THROW(manager.extractSpeakerEmbedding(std::vector<float>(16000, 0.2f)), DiarizerError);
    manager.initialize(models);
    const auto e = manager.extractSpeakerEmbedding(std::vector<float>(16000, 0.2f));
    ASSERT_EQ(e.size(), 256u);
    EXPECT_NEAR(e[1], 1.0f, 1e-3);
    EXPECT_NEAR(e[0], 0.0f, 1e-3);

    const auto silent = AudioValidation::validateAudio(std::vector<float>(24000, 0.0f));
    EXPECT_EQ(silent.issues, std::vector<std::string>{"Audio too quiet or silent"});
    const auto none = AudioValidation::validateAudio({});
    EXPECT_EQ(none.issues, (std::vector<std::string>{"Audio too short (minimum 1 second)", "No audio data",
                                                     "Audio too quiet or silent"}));
    EXPECT_TRUE(AudioValidation::validateEmbedding(std::vector<float>(256, 0.01f)));
    EXPECT_FALSE(AudioValidation::validateEmbedding(std::vector<float>(256, 0.006f)));
}

TEST_F(DiarizerPipelineTest, PowersetDecodingAndSegmentationContract) {
    const auto tracks = SegmentationProcessor::powersetConversion(
        {{{0, 0, 5, 0, 5, 0, 0}, {9, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 9, 0}}});
    EXPECT_EQ(tracks[0][0], (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(tracks[0][1], (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(tracks[0][2], (std::vector<float>{1, 0, 1}));

    // A model with six classes is refused rather than read past its end.
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    const auto bad = OnnxModelBuilder()
                         .input("audio", TensorType::float32, {1, 1, 160000})
                         .constantInt64("shape", {3}, {1, 26666, 6})
                         .constantInt64("four", {1}, {4})
                         .constantInt64("zero", {1}, {0})
                         .constantInt64("end", {1}, {159996})
                         .constantInt64("axis", {1}, {2})
                         .node("Slice", {"audio", "zero", "end", "axis"}, {"cut"})
                         .node("Reshape", {"cut", "shape"}, {"segments"})
                         .output("segments", TensorType::float32, {1, 26666, 6})
                         .saveModelFolder(folder / "bad.mlmodelc");
    const auto model = platform::ml::Model::load(bad);
    SegmentationProcessor processor;
    EXPECT_THROW(processor.getSegments(std::vector<float>(100, 0.1f), *model, 160000), DiarizerError);
}

TEST_F(DiarizerPipelineTest, ASpeakerHeardOnlyInOverlapGetsNoIdAndNoTurns) {
    // A pair together for 300 frames, then one of the pair alone for 150: every pair of the
    // three local speakers, each overlap left out of both masks.
    struct Case {
        float pair, alone;
        std::size_t axis;  // the voice of the one heard alone
    } cases[] = {{0.4f, 0.1f, 0}, {0.5f, 0.1f, 0}, {0.6f, 0.2f, 1}, {0.5f, 0.3f, 2}, {0.6f, 0.3f, 2}};
    for (const auto& c : cases) {
        DiarizerManager manager;
        manager.initialize(models);
        const auto audio = framesAudio({{300, c.pair}, {150, c.alone}}, 592);
        const auto result = manager.performCompleteDiarization(audio);
        SCOPED_TRACE(c.pair);
        expectTurns(result.segments, {{"1", 0, 450 * kStep}});
        EXPECT_EQ(manager.speakerManager.speakerCount(), 1u);
        // Its embedding came from the frames where it spoke alone.
        EXPECT_NEAR(result.segments[0].embedding[c.axis], 1.0f, 1e-3);
    }
}

TEST_F(DiarizerPipelineTest, ATurnExactlyTheMinimumSpeechDurationLongIsKept) {
    // 60 frames last 1.0125 s; with that as the minimum the turn is at least the minimum.
    DiarizerConfig config;
    config.minSpeechDuration = static_cast<float>(60 * kStep);
    DiarizerManager manager(config);
    manager.initialize(models);
    const auto result = manager.performCompleteDiarization(framesAudio({{100, 0.0f}, {60, 0.1f}}, 592));
    expectTurns(result.segments, {{"1", 100 * kStep, 160 * kStep}});
}

TEST_F(DiarizerPipelineTest, ChunkSizesRoundToWholeSecondsAndAStepOfOneSampleWorks) {
    struct Case {
        float duration;
        std::int64_t sampleRate;
        std::size_t samples;
        std::vector<double> progress;
    };
    const std::vector<Case> cases = {
        {0.5f, 16000, 48000, {16000.0 / 48000, 32000.0 / 48000, 1.0, 1.0}},  // half a second rounds up to 1 s
        {10.6f, 16000, 352000, {0.5, 1.0, 1.0}},                             // 11 s chunks
        {10.4f, 16000, 320000, {0.5, 1.0, 1.0}},                             // 10 s chunks
        {1.0f, 1, 3, {1.0 / 3, 2.0 / 3, 1.0, 1.0}},                          // a chunk and a step of one sample
    };
    for (const auto& c : cases) {
        DiarizerConfig config;
        config.chunkDuration = c.duration;
        DiarizerManager manager(config);
        manager.initialize(models);
        std::vector<double> progress;
        manager.performCompleteDiarization(std::vector<float>(c.samples, 0.0f), c.sampleRate, 0,
                                           [&](double p) { progress.push_back(p); });
        EXPECT_EQ(progress, c.progress) << c.duration << " s at " << c.sampleRate;
    }
}

TEST_F(DiarizerPipelineTest, AChunksTurnsAreSortedByStartAndIdsGoInLocalSpeakerOrder) {
    DiarizerManager manager;
    manager.initialize(models);
    // Local speaker 1 (voice 0.2) talks first, local speaker 0 (voice 0.1) second: speaker 0 is
    // assigned first and gets the first id, yet its turn comes second.
    const auto result = manager.performCompleteDiarization(framesAudio({{150, 0.2f}, {150, 0.1f}}, 592));
    expectTurns(result.segments, {{"2", 0, 150 * kStep}, {"1", 150 * kStep, 300 * kStep}});
}

TEST_F(DiarizerPipelineTest, ActivityMustExceedTheMinimumActiveFrameCount) {
    DiarizerConfig config;
    config.minActiveFramesCount = 60;
    config.minSpeechDuration = 0.5f;
    for (int frames : {60, 61}) {
        DiarizerManager manager(config);
        manager.initialize(models);
        const auto result = manager.performCompleteDiarization(framesAudio({{100, 0.0f}, {frames, 0.1f}}, 592));
        SCOPED_TRACE(frames);
        if (frames == 60) {
            EXPECT_TRUE(result.segments.empty());
            EXPECT_EQ(manager.speakerManager.speakerCount(), 0u);
        } else {
            expectTurns(result.segments, {{"1", 100 * kStep, 161 * kStep}});
            EXPECT_EQ(manager.speakerManager.speakerCount(), 1u);
        }
    }
}

TEST_F(DiarizerPipelineTest, CleanupMakesTheManagerUnavailableAndKeepsItsDatabase) {
    DiarizerManager manager;
    EXPECT_FALSE(manager.isAvailable());
    manager.initialize(models);
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_TRUE(manager.segmentationModel());
    const auto audio = framesAudio({{150, 0.1f}}, 592);
    manager.performCompleteDiarization(audio);
    ASSERT_EQ(manager.speakerManager.speakerCount(), 1u);

    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_FALSE(manager.segmentationModel());
    ASSERT_TRUE(manager.embeddingExtractor);  // kept, yet without models nothing runs
    for (int call = 0; call < 2; ++call) {
        try {
            if (call == 0)
                manager.extractSpeakerEmbedding(audio);
            else
                manager.performCompleteDiarization(audio);
            ADD_FAILURE() << call << " ran without models";
        } catch (const DiarizerError& e) {
            EXPECT_EQ(e.errorCase(), DiarizerErrorCase::notInitialized) << call;
        }
    }
    EXPECT_EQ(manager.speakerManager.speakerCount(), 1u);

    manager.initialize(models);
    expectTurns(manager.performCompleteDiarization(audio).segments, {{"1", 0, 150 * kStep}});
    EXPECT_EQ(manager.speakerManager.speakerCount(), 1u);
}

TEST_F(DiarizerPipelineTest, AnOverlapLongerThanTheModelsFramesLeavesLaterChunksNothingNew) {
    // 20 s chunks every 5 s: each later chunk's first 15 s (more than the model's 589 frames)
    // were covered before, so only the first chunk gives turns.
    DiarizerConfig config;
    config.chunkDuration = 20;
    config.chunkOverlap = 15;
    DiarizerManager manager(config);
    manager.initialize(models);
    const auto result = manager.performCompleteDiarization(scriptedAudio(std::vector<std::pair<double, float>>{{12.0, 0.1f}}));
    expectTurns(result.segments, {{"1", 0, 589 * kStep}});
}

TEST_F(DiarizerPipelineTest, ASingleEmbeddingIgnoresTheActivityMinimum) {
    // The single embedding's mask holds the model's 589 frames; its minimum is a fixed ten
    // frames, so an activity minimum above 589 does not turn it into a zero vector.
    DiarizerConfig config;
    config.minActiveFramesCount = 600;
    DiarizerManager manager(config);
    manager.initialize(models);
    const auto e = manager.extractSpeakerEmbedding(std::vector<float>(16000, 0.2f));
    ASSERT_EQ(e.size(), 256u);
    EXPECT_NEAR(e[1], 1.0f, 1e-3);
}

TEST_F(DiarizerPipelineTest, WithoutAMinimumDurationATrackSilentAtTheStartGivesOnlyItsTurn) {
    // A turn opens only where the speaker is heard: no empty turn at the chunk's first frame.
    DiarizerConfig config;
    config.minSpeechDuration = 0;
    DiarizerManager manager(config);
    manager.initialize(models);
    const auto result = manager.performCompleteDiarization(framesAudio({{100, 0.0f}, {150, 0.1f}}, 592));
    expectTurns(result.segments, {{"1", 100 * kStep, 250 * kStep}});
}

TEST_F(DiarizerPipelineTest, TheDefaultSampleRateIs16kHz) {
    // 10 s of one voice, then 101 frames and 5 samples of another: at 16 kHz the second chunk
    // starts exactly at 10 s and hears the other voice in 101 frames.
    auto audio = scriptedAudio(std::vector<std::pair<double, float>>{{10.0, 0.1f}});
    audio.insert(audio.end(), static_cast<std::size_t>(101 * kSamplesPerFrame - kSamplesPerFrame + 5), 0.2f);
    DiarizerManager manager;
    manager.initialize(models);
    expectTurns(manager.performCompleteDiarization(audio).segments,
                {{"1", 0, 589 * kStep}, {"2", 10, 10 + 101 * kStep}});
}

TEST_F(DiarizerPipelineTest, ADebugRunWithoutChunksTimesNoStage) {
    DiarizerConfig config;
    config.debugMode = true;
    DiarizerManager manager(config);
    manager.initialize(models);
    const auto result = manager.performCompleteDiarization({});
    ASSERT_TRUE(result.timings);
    EXPECT_EQ(result.timings->segmentationSeconds, 0);
    EXPECT_EQ(result.timings->embeddingExtractionSeconds, 0);
    EXPECT_EQ(result.timings->speakerClusteringSeconds, 0);
    EXPECT_EQ(result.timings->totalInferenceSeconds, 0);
    EXPECT_EQ(result.timings->modelCompilationSeconds, models.compilationDuration);
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_TRUE(result.speakerDatabase->empty());
}

TEST_F(DiarizerPipelineTest, EachStageSumsItsOwnTimesOverTheChunks) {
    // A scripted clock whose n-th reading is n squared seconds: every reading pair is apart by a
    // different amount, so a stage given another's time, or only its last chunk's, shows.
    DiarizerConfig config;
    config.debugMode = true;
    DiarizerManager manager(config);
    manager.initialize(models);
    int readings = 0;
    manager.clock = [&] {
        ++readings;
        return std::chrono::steady_clock::time_point(std::chrono::seconds(readings * readings));
    };
    // Two chunks; each reads the clock around segmentation, embedding and clustering in turn, then
    // the run reads it around post-processing.
    const auto result = manager.performCompleteDiarization(
        scriptedAudio(std::vector<std::pair<double, float>>{{10.0, 0.1f}, {5.0, 0.2f}}));
    ASSERT_TRUE(result.timings);
    EXPECT_DOUBLE_EQ(result.timings->segmentationSeconds, (4 - 1) + (64 - 49));
    EXPECT_DOUBLE_EQ(result.timings->embeddingExtractionSeconds, (16 - 9) + (100 - 81));
    EXPECT_DOUBLE_EQ(result.timings->speakerClusteringSeconds, (36 - 25) + (144 - 121));
    EXPECT_DOUBLE_EQ(result.timings->postProcessingSeconds, 196 - 169);
    EXPECT_DOUBLE_EQ(result.timings->audioLoadingSeconds, 0);
    EXPECT_DOUBLE_EQ(result.timings->totalInferenceSeconds, 18 + 26 + 34);
    EXPECT_DOUBLE_EQ(result.timings->modelCompilationSeconds, models.compilationDuration);
    EXPECT_EQ(result.timings->bottleneckStage(), "Speaker Clustering");
}

TEST_F(DiarizerPipelineTest, TurnsStartingTogetherKeepLocalSpeakerOrder) {
    // Local speakers 0 and 1 together for 100 frames, then each alone for 150: both turns of the
    // pair start at 0, speaker 0's first.
    DiarizerManager manager;
    manager.initialize(models);
    const auto result = manager.performCompleteDiarization(framesAudio({{100, 0.4f}, {150, 0.1f}, {150, 0.2f}}, 592));
    expectTurns(result.segments, {{"1", 0, 250 * kStep}, {"2", 0, 100 * kStep}, {"2", 250 * kStep, 400 * kStep}});
}

TEST_F(DiarizerPipelineTest, TheSingleEmbeddingTakesItsFrameCountFromTheSegmentsShape) {
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    struct Case {
        const char* output;
        std::vector<std::int64_t> shape;
        bool accepted;
    } cases[] = {{"segments", {1, 589}, true}, {"segments", {589}, false}, {"scores", {1, 589, 7}, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        std::int64_t size = 1;
        for (auto d : c.shape) size *= d;
        const auto path = OnnxModelBuilder()
                              .input("audio", TensorType::float32, {1, 1, 160000})
                              .constantInt64("shape", {static_cast<std::int64_t>(c.shape.size())}, c.shape)
                              .constantInt64("zero", {1}, {0})
                              .constantInt64("end", {1}, {size})
                              .constantInt64("axis", {1}, {2})
                              .node("Slice", {"audio", "zero", "end", "axis"}, {"cut"})
                              .node("Reshape", {"cut", "shape"}, {c.output})
                              .output(c.output, TensorType::float32, c.shape)
                              .saveModelFolder(folder / ("shape" + std::to_string(n++) + ".mlmodelc"));
        DiarizerManager manager;
        manager.initialize(DiarizerModels{platform::ml::Model::load(path), models.embeddingModel, 0});
        if (c.accepted) {
            const auto e = manager.extractSpeakerEmbedding(std::vector<float>(16000, 0.2f));
            ASSERT_EQ(e.size(), 256u);
            EXPECT_NEAR(e[1], 1.0f, 1e-3);
            continue;
        }
        try {
            manager.extractSpeakerEmbedding(std::vector<float>(16000, 0.2f));
            ADD_FAILURE() << "an unknown frame count was accepted";
        } catch (const DiarizerError& e) {
            EXPECT_EQ(e.errorCase(), DiarizerErrorCase::processingFailed);
            EXPECT_EQ(e.message(), "Cannot determine segmentation frame count from model output shape");
        }
    }
}

TEST_F(DiarizerPipelineTest, KnownSpeakersNameTheirVoicesAndASecondSeedingKeepsTheFirst) {
    // The embeddings the pipeline itself learns for two voices.
    const auto learn = [&](float level) {
        DiarizerConfig config;
        config.debugMode = true;
        DiarizerManager learner(config);
        learner.initialize(models);
        const auto result = learner.performCompleteDiarization(framesAudio({{300, level}}, 592));
        EXPECT_EQ(result.speakerDatabase->size(), 1u);
        return result.speakerDatabase->begin()->second;
    };
    const auto quiet = learn(0.1f), loud = learn(0.2f);
    ASSERT_NE(quiet, loud);

    DiarizerManager manager;
    manager.initialize(models);
    manager.initializeKnownSpeakers({Speaker("alice", "Alice", quiet)});
    // Seeding the same id again with another voice keeps the first one.
    manager.initializeKnownSpeakers({Speaker("alice", "Alice", loud), Speaker("bob", "Bob", loud)});
    EXPECT_EQ(manager.speakerManager.speakerCount(), 2u);
    const auto result = manager.performCompleteDiarization(framesAudio({{300, 0.1f}, {300, 0.2f}}, 600));
    expectTurns(result.segments, {{"alice", 0, 300 * kStep}, {"bob", 300 * kStep, 589 * kStep}});
}

TEST_F(DiarizerPipelineTest, ItValidatesAudioAndEmbeddings) {
    DiarizerManager manager;
    const std::vector<float> voice(32000, 0.1f);
    const auto good = manager.validateAudio(voice);
    EXPECT_TRUE(good.isValid);
    EXPECT_FLOAT_EQ(good.durationSeconds, 2.0f);
    EXPECT_TRUE(good.issues.empty());
    const auto quiet = manager.validateAudio(std::vector<float>(8000, 0.0f));
    EXPECT_FALSE(quiet.isValid);
    EXPECT_EQ(quiet.issues, (std::vector<std::string>{"Audio too short (minimum 1 second)", "Audio too quiet or silent"}));

    EXPECT_TRUE(manager.validateEmbedding(std::vector<float>(256, 0.1f)));
    EXPECT_FALSE(manager.validateEmbedding(std::vector<float>(256, 0.0f)));
    EXPECT_FALSE(manager.validateEmbedding({}));
}

TEST_F(DiarizerPipelineTest, TheSingleEmbeddingWeighsEveryFrameOnceAndNeedsTenOfThem) {
    // A segmentation model declaring F frames, and an embedding model whose every value is the
    // mask's total weight plus the waveform's mean: the single embedding's mask is one per frame.
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    const auto embedding = OnnxModelBuilder()
                               .input("waveform", TensorType::float32, {3, 160000})
                               .input("mask", TensorType::float32, {3, -1})
                               .constantInt64("axis1", {1}, {1})
                               .constant("width", {1, 256}, std::vector<float>(256, 0.0f))
                               .node("ReduceSum", {"mask", "axis1"}, {"weight"}, {{"keepdims", std::int64_t{1}}})
                               .constant("perSample", {1}, {1.0f / 160000.0f})
                               .node("ReduceSum", {"waveform", "axis1"}, {"total"}, {{"keepdims", std::int64_t{1}}})
                               .node("Mul", {"total", "perSample"}, {"level"})
                               .node("Add", {"weight", "level"}, {"value"})
                               .node("Add", {"value", "width"}, {"embedding"})
                               .output("embedding", TensorType::float32, {3, 256})
                               .saveModelFolder(folder / "weights.mlmodelc");
    for (std::int64_t frames : {589, 10, 9}) {
        SCOPED_TRACE(frames);
        const auto segmentation = OnnxModelBuilder()
                                      .input("audio", TensorType::float32, {1, 1, 160000})
                                      .constantInt64("shape", {2}, {1, frames})
                                      .constantInt64("zero", {1}, {0})
                                      .constantInt64("end", {1}, {frames})
                                      .constantInt64("axis", {1}, {2})
                                      .node("Slice", {"audio", "zero", "end", "axis"}, {"cut"})
                                      .node("Reshape", {"cut", "shape"}, {"segments"})
                                      .output("segments", TensorType::float32, {1, frames})
                                      .saveModelFolder(folder / ("frames" + std::to_string(frames) + ".mlmodelc"));
        DiarizerManager manager;
        manager.initialize(DiarizerModels{platform::ml::Model::load(segmentation), platform::ml::Model::load(embedding), 0});
        const auto e = manager.extractSpeakerEmbedding(std::vector<float>(160000, 0.25f));
        ASSERT_EQ(e.size(), 256u);
        const float expected = frames >= 10 ? static_cast<float>(frames) + 0.25f : 0.0f;
        EXPECT_NEAR(e[0], expected, 1e-3);
        EXPECT_NEAR(e[255], expected, 1e-3);
    }
}
