#include "speech/Diarizer/Offline/Segmentation/OfflineSegmentationProcessor.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include "Diarizer/support/ScriptedOfflineModels.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Offline/Core/OfflineDiarizerError.hpp"
#include "speech/Diarizer/Offline/Utils/ProfilingLog.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;

namespace {

// Samples made on demand, so long recordings cost no memory.
class GeneratedSource final : public AudioSampleSource {
public:
    GeneratedSource(long count, float value) : count_(count), value_(value) {}
    long sampleCount() const override { return count_; }
    void copySamples(float* destination, long offset, long count) const override {
        offset = std::max(0L, offset);
        for (long i = 0; i < count && offset + i < count_; ++i) destination[i] = value_;
    }

private:
    long count_;
    float value_;
};

std::vector<std::int64_t> positions() {
    std::vector<std::int64_t> p;
    for (std::int64_t f = 0; f < kOfflineFrames; ++f) p.push_back(std::llround(f * 160000.0 / kOfflineFrames));
    return p;
}

// Two classes per frame: the frame's sample and 0, so the log-probabilities give the sample back.
std::shared_ptr<platform::ml::Model> echoModel(const platform::ml::testing::TempFolder& tmp, std::vector<std::int64_t> outShape = {}) {
    OnnxModelBuilder b;
    b.input("audio", TensorType::float32, {-1, 1, kOfflineWindow})
        .constantInt64("positions", {kOfflineFrames}, positions())
        .constant("zero", {1}, {0.0f})
        .node("Gather", {"audio", "positions"}, {"picked"}, {{"axis", std::int64_t{2}}})
        .node("Transpose", {"picked"}, {"column"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .node("Mul", {"column", "zero"}, {"zeros"})
        .node("Concat", {"column", "zeros"}, {"scores"}, {{"axis", std::int64_t{2}}});
    if (outShape.empty()) {
        b.node("Identity", {"scores"}, {"raw_scores"}).output("raw_scores", TensorType::float32, {-1, kOfflineFrames, 2});
    } else {
        b.constantInt64("shape", {static_cast<std::int64_t>(outShape.size())}, outShape)
            .node("Reshape", {"scores", "shape"}, {"raw_scores"})
            .output("raw_scores", TensorType::float32, std::vector<std::int64_t>(outShape.size(), -1));
    }
    b.saveModelFolder(tmp / "Echo.mlmodelc");
    return platform::ml::Model::load(tmp / "Echo.mlmodelc");
}

std::shared_ptr<platform::ml::Model> scriptedSegmentation(const platform::ml::testing::TempFolder& tmp) {
    std::filesystem::create_directories(tmp / "Segmentation.mlmodelc");
    std::ofstream(tmp / "Segmentation.mlmodelc" / "model.onnx", std::ios::binary) << offlineSegmentationModel();
    return platform::ml::Model::load(tmp / "Segmentation.mlmodelc");
}

class OfflineSegmentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    void TearDown() override { platform::SystemLog::shared().setEcho(nullptr); }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(OfflineSegmentationTest, WindowsStartEveryStepAndCoverTheWholeRecording) {
    const auto model = scriptedSegmentation(tmp);
    const OfflineSegmentationProcessor processor;
    const OfflineDiarizerConfig config;
    struct Case {
        long samples;
        std::int64_t windows;
    };
    for (const Case c : {Case{1, 1}, Case{160000, 5}, Case{160001, 6}}) {
        const auto out = processor.process(GeneratedSource(c.samples, 0.1f), model, config);
        EXPECT_EQ(out.numChunks, c.windows) << c.samples;
        ASSERT_EQ(out.chunkOffsets.size(), static_cast<std::size_t>(c.windows));
        for (std::int64_t i = 0; i < c.windows; ++i) EXPECT_DOUBLE_EQ(out.chunkOffsets[static_cast<std::size_t>(i)], 2.0 * i);
        EXPECT_EQ(out.numFrames, kOfflineFrames);
        EXPECT_EQ(out.numSpeakers, 3);
        EXPECT_DOUBLE_EQ(out.frameDuration, 10.0 / kOfflineFrames);
    }
    // One sample: only the first frame hears the voice (local speaker 0); the rest is silence.
    const auto one = processor.process(GeneratedSource(1, 0.1f), model, config);
    EXPECT_EQ(one.speakerWeights[0][0], (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(one.speakerWeights[0][1], (std::vector<float>{0, 0, 0}));
    EXPECT_NEAR(std::exp(one.logProbs[0][0][1]), 1.0 / (1.0 + 2 * std::exp(-0.01) + std::exp(-0.04) + std::exp(-0.09) +
                                                        std::exp(-0.16) + std::exp(-0.25)),
                1e-5);

    EXPECT_THROW(processor.process(GeneratedSource(0, 0.1f), model, config), OfflineDiarizationError);
}

TEST_F(OfflineSegmentationTest, AThousandWindowsGoInBatchesOf32AndAStoppedHandlerSeesNoMore) {
    const auto model = scriptedSegmentation(tmp);
    const OfflineSegmentationProcessor processor;
    std::vector<std::int64_t> seen;
    const auto out = processor.process(GeneratedSource(1000L * 32000L, 0.2f), model, OfflineDiarizerConfig{},
                                       [&](const SegmentationChunk& chunk) {
                                           seen.push_back(chunk.chunkIndex);
                                           return chunk.chunkIndex == 3 ? SegmentationChunkContinuation::stop
                                                                        : SegmentationChunkContinuation::proceed;
                                       });
    EXPECT_EQ(out.numChunks, 1000);
    EXPECT_EQ(out.speakerWeights.size(), 1000u);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3}));
    // The warm-up array and one batch array each for 32 and for the last 8 windows.
    EXPECT_EQ(processor.memoryOptimizer().pooledCount(), 3u);
    bool timing = false;
    for (const auto& m : loggedMessages("OfflineSegmentation")) timing = timing || m.rfind("Segmentation timings: windows=1000 ", 0) == 0;
    EXPECT_TRUE(timing);
    EXPECT_EQ(out.speakerWeights[999][0], (std::vector<float>{0, 1, 0}));
}

TEST_F(OfflineSegmentationTest, TheSlidingFillGivesTheSameWindowsAsAFullFill) {
    const auto model = echoModel(tmp);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> audio(12 * 32000 + 12345);
    for (float& v : audio) v = level(random);
    const ArrayAudioSampleSource source(audio);
    const auto framePositions = positions();
    for (double stepRatio : {0.2, 1.0}) {
        OfflineDiarizerConfig config;
        config.segmentation.stepRatio = stepRatio;
        const auto out = OfflineSegmentationProcessor().process(source, model, config);
        const auto step = static_cast<std::size_t>(config.samplesPerStep());
        ASSERT_EQ(out.numChunks, static_cast<std::int64_t>((audio.size() + step - 1) / step));
        for (std::size_t c = 0; c < static_cast<std::size_t>(out.numChunks); ++c)
            for (std::size_t f = 0; f < framePositions.size(); ++f) {
                const std::size_t at = c * step + static_cast<std::size_t>(framePositions[f]);
                const double x = at < audio.size() ? audio[at] : 0.0;
                ASSERT_NEAR(out.logProbs[c][f][0], x - std::log(std::exp(x) + 1.0), 1e-5) << c << " " << f;
            }
        // Past the end every frame scores equal: class 0, both log-probabilities -ln 2.
        const auto& last = out.logProbs.back().back();
        EXPECT_NEAR(last[0], -std::log(2.0), 1e-6);
        EXPECT_NEAR(last[1], -std::log(2.0), 1e-6);
        EXPECT_EQ(out.speakerWeights.back().back(), (std::vector<float>{0, 0, 0}));
    }
}

TEST_F(OfflineSegmentationTest, AnOutputOfFourDimensionsIsRefused) {
    const auto model = echoModel(tmp, {-1, kOfflineFrames, 2, 1});
    try {
        OfflineSegmentationProcessor().process(GeneratedSource(32000, 0.1f), model, OfflineDiarizerConfig{});
        FAIL() << "expected an error";
    } catch (const OfflineDiarizationError& e) {
        EXPECT_STREQ(e.what(), "Processing failed: Unexpected segmentation output shape [1, 589, 2, 1]");
    }
}

TEST_F(OfflineSegmentationTest, EachPowersetClassGivesItsSpeakersWeights) {
    // The stand-in has the seven classes of the real model: nobody, each speaker alone, each pair.
    const auto model = scriptedSegmentation(tmp);
    const std::vector<std::vector<float>> expected = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
    };
    for (std::size_t c = 0; c < expected.size(); ++c) {
        const float level = static_cast<float>(c) / 10.0f;
        const auto out = OfflineSegmentationProcessor().process(GeneratedSource(kOfflineWindow, level), model, OfflineDiarizerConfig{});
        ASSERT_GE(out.numChunks, 1) << c;
        EXPECT_EQ(out.speakerWeights[0][0], expected[c]) << "class " << c;
        EXPECT_EQ(out.speakerWeights[0][kOfflineFrames - 1], expected[c]) << "class " << c;
    }
}

TEST_F(OfflineSegmentationTest, ClassesBeyondThePowersetTableCountAsAllThreeSpeakers) {
    std::vector<float> levels;
    for (int c = 0; c < 9; ++c) levels.push_back(static_cast<float>(c) / 10.0f);
    OnnxModelBuilder()
        .input("audio", TensorType::float32, {-1, 1, kOfflineWindow})
        .constantInt64("positions", {kOfflineFrames}, positions())
        .constant("levels", {1, 9}, levels)
        .node("Gather", {"audio", "positions"}, {"picked"}, {{"axis", std::int64_t{2}}})
        .node("Transpose", {"picked"}, {"column"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .node("Sub", {"column", "levels"}, {"diff"})
        .node("Mul", {"diff", "diff"}, {"square"})
        .node("Neg", {"square"}, {"log_probs"})
        .output("log_probs", TensorType::float32, {-1, kOfflineFrames, 9})
        .saveModelFolder(tmp / "Nine.mlmodelc");
    const auto model = platform::ml::Model::load(tmp / "Nine.mlmodelc");
    const auto out = OfflineSegmentationProcessor().process(GeneratedSource(40 * 32000, 0.8f), model, OfflineDiarizerConfig{});
    EXPECT_EQ(out.numChunks, 40);
    EXPECT_EQ(out.logProbs[0][0].size(), 9u);
    EXPECT_EQ(out.speakerWeights[0][0], (std::vector<float>{1, 1, 1}));
    int errors = 0;
    for (const auto& m : loggedMessages("OfflineSegmentation"))
        errors += m == "Segmentation model returned 9 classes but only 8 powerset entries available";
    EXPECT_EQ(errors, 2);  // once per batch (32 and 8 windows)
}

TEST_F(OfflineSegmentationTest, TheSummaryLinesCountClassesSpeechAndWinningProbabilities) {
    // One window of the two-class echo model: frames 0 to 8 are speaker 0 with the class
    // probabilities below (one between each pair of distribution thresholds); every other frame is
    // nobody, with a class-0 probability of 1 / (1 + e^-1.5).
    const auto model = echoModel(tmp);
    const std::vector<double> speech = {0.6, 0.75, 0.85, 0.93, 0.97, 0.985, 0.993, 0.997, 0.9993};
    std::vector<float> audio(kOfflineWindow, 1.5f);
    const auto framePositions = positions();
    for (std::size_t f = 0; f < speech.size(); ++f)
        audio[static_cast<std::size_t>(framePositions[f])] = static_cast<float>(std::log(1.0 / speech[f] - 1.0));
    const ArrayAudioSampleSource source(audio);
    struct Row {
        float onset;
        std::string mask;
    };
    for (const Row& r : {Row{0.5f, "9 / 589 (ratio=0.015, speechSeconds\u22480.2s)"},
                         Row{0.9f, "6 / 589 (ratio=0.010, speechSeconds\u22480.1s)"},
                         Row{1.0f, "0 / 589 (ratio=0.000, speechSeconds\u22480.0s)"}}) {
        platform::SystemLog::shared().clear();
        OfflineDiarizerConfig config;
        config.segmentation.stepRatio = 1.0;
        config.segmentation.speechOnsetThreshold = r.onset;
        const auto out = OfflineSegmentationProcessor().process(source, model, config);
        ASSERT_EQ(out.numChunks, 1) << r.onset;
        const auto lines = loggedMessages("OfflineSegmentation");
        for (const std::string& expected : {
                 std::string("Chunk 0 speaker frame counts: [9, 0, 0]"),
                 std::string("Segmentation histogram: speechFrames=9 totalFrames=589 speechRatio=0.015 avgNonSpeechProb=0.807"),
                 "Segmentation mask speech frames = " + r.mask,
                 std::string("Winning speaker probability stats: count=9, avg=0.897, min=0.600, max=0.999"),
                 std::string("Winning probability distribution \u22650.500:9, \u22650.700:8, \u22650.800:7, \u22650.900:6, "
                             "\u22650.950:5, \u22650.980:4, \u22650.990:3, \u22650.995:2, \u22650.999:1"),
                 std::string("Empty-class probability on speech frames: avg=0.103"),
             })
            EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << r.onset << ": " << expected;
    }
}

TEST_F(OfflineSegmentationTest, TheTimingLineIsAProfilingRecordOnStandardErrorOrKeptInTheLog) {
    const auto model = scriptedSegmentation(tmp);
    auto& log = platform::SystemLog::shared();
    auto profiled = [&] {
        std::vector<std::string> out;
        for (const auto& e : log.entries())
            if (e.category == "OfflineSegmentation" && e.message.rfind("[Profiling] ", 0) == 0) out.push_back(e.message);
        return out;
    };
    ::testing::internal::CaptureStderr();
    OfflineSegmentationProcessor().process(GeneratedSource(32000, 0.1f), model, OfflineDiarizerConfig{});
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.rfind("[Profiling] Segmentation timings: windows=1 prepareTotal=", 0), 0u) << written;
    EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
    EXPECT_TRUE(profiled().empty());

    // A process that keeps info lines off its console finds the record in the log instead.
    log.clear();
    log.setEchoLevel(platform::SystemLog::Level::warning);
    ::testing::internal::CaptureStderr();
    OfflineSegmentationProcessor().process(GeneratedSource(32000, 0.1f), model, OfflineDiarizerConfig{});
    const std::string quiet = ::testing::internal::GetCapturedStderr();
    log.setEchoLevel(platform::SystemLog::Level::info);
    EXPECT_EQ(quiet.find("[Profiling]"), std::string::npos) << quiet;
    const auto kept = profiled();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("[Profiling] Segmentation timings: windows=1 prepareTotal=", 0), 0u) << kept[0];
}

TEST_F(OfflineSegmentationTest, AProfilingRecordThatCannotBeWrittenIsReportedAsAWarning) {
    // Standard error on a full device: the record is lost and said so, nothing else changes.
    const int saved = ::dup(STDERR_FILENO);
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ::dup2(full, STDERR_FILENO);
    emitProfileLog("Segmentation timings: windows=1", "OfflineSegmentation");
    ::dup2(saved, STDERR_FILENO);
    ::close(full);
    ::close(saved);
    EXPECT_TRUE(logged("OfflineSegmentation", "Failed to write profiling log: No space left on device"));
}

TEST_F(OfflineSegmentationTest, OnlyTheWindowsTheOutputHoldsAreDecoded) {
    // A model that answers a batch of three windows with the first one only: one chunk.
    OnnxModelBuilder()
        .input("audio", TensorType::float32, {-1, 1, kOfflineWindow})
        .constantInt64("positions", {kOfflineFrames}, positions())
        .constant("zero", {1}, {0.0f})
        .constantInt64("starts", {1}, {0})
        .constantInt64("ends", {1}, {1})
        .constantInt64("axes", {1}, {0})
        .node("Gather", {"audio", "positions"}, {"picked"}, {{"axis", std::int64_t{2}}})
        .node("Transpose", {"picked"}, {"column"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .node("Mul", {"column", "zero"}, {"zeros"})
        .node("Concat", {"column", "zeros"}, {"scores"}, {{"axis", std::int64_t{2}}})
        .node("Slice", {"scores", "starts", "ends", "axes"}, {"segments"})
        .output("segments", TensorType::float32, {-1, kOfflineFrames, 2})
        .saveModelFolder(tmp / "First.mlmodelc");
    const auto model = platform::ml::Model::load(tmp / "First.mlmodelc");
    const auto out = OfflineSegmentationProcessor().process(GeneratedSource(3 * 32000, -1.0f), model, OfflineDiarizerConfig{});
    EXPECT_EQ(out.numChunks, 1);
    EXPECT_EQ(out.chunkOffsets, std::vector<double>{0.0});
    ASSERT_EQ(out.speakerWeights.size(), 1u);
    EXPECT_EQ(out.speakerWeights[0][0], (std::vector<float>{1, 0, 0}));
}

TEST_F(OfflineSegmentationTest, TheTimingLineSumsPreparationAndPredictionPerBatch) {
    // A clock whose n-th reading is n² ms; two batches (32 and 8 windows), each read four times:
    // preparation (2² − 1²) + (6² − 5²), prediction (4² − 3²) + (8² − 7²).
    const auto model = scriptedSegmentation(tmp);
    OfflineSegmentationProcessor processor;
    int readings = 0;
    processor.clock = [&readings] {
        ++readings;
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(readings * readings));
    };
    processor.process(GeneratedSource(40L * 32000L, 0.1f), model, OfflineDiarizerConfig{});
    EXPECT_TRUE(logged("OfflineSegmentation", "Segmentation timings: windows=40 prepareTotal=14.00ms (perWindow=0.3500ms) "
                                              "predictionTotal=22.00ms (perWindow=0.5500ms)"));
    EXPECT_EQ(readings, 8);
}
