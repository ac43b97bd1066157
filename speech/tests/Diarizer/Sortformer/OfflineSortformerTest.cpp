#include <gtest/gtest.h>

#include <fstream>

#include "Diarizer/support/ScriptedSortformer.hpp"
#include "Diarizer/support/Voices.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerDiarizer.hpp"
#include "speech/Diarizer/Sortformer/Offline/OfflineSortformerModels.hpp"
#include "speech/Diarizer/Sortformer/Offline/SortformerSpeakerStitcher.hpp"
#include "speech/Diarizer/Sortformer/SortformerError.hpp"
#include "speech/Shared/Audio/AudioConverter.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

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
    // Only global speaker 0 speaks, heard as the window's speaker 1: its row alone decides.
    EXPECT_EQ(SortformerSpeakerStitcher::alignment({0.9f, 0, 0.8f, 0}, {0, 0.9f, 0, 0.7f}, 2, 2), (std::vector<std::int64_t>{1, 0}));
    // Too few global values with a whole window: nothing is read, the identity.
    EXPECT_EQ(SortformerSpeakerStitcher::alignment({}, window, 3, 4), (std::vector<std::int64_t>{0, 1, 2, 3}));
    // A three-way rotation: window k holds global (k + 1) % 3.
    const std::vector<float> g3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<float> w3 = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(g3, w3, 3, 3), (std::vector<std::int64_t>{1, 2, 0}));
    // Only the frames named count: a fourth row that would swap the speakers is not read.
    std::vector<float> g4 = g3, w4 = w3;
    g4.insert(g4.end(), {9, 0, 0});
    w4.insert(w4.end(), {0, 9, 0});
    EXPECT_EQ(SortformerSpeakerStitcher::alignment(g4, w4, 3, 3), (std::vector<std::int64_t>{1, 2, 0}));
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
    // Exactly two whole windows of features are two windows, not a third empty one.
    platform::SystemLog::shared().clear();
    plain.processComplete(std::vector<float>(6143 * 160, 0.0f));
    EXPECT_TRUE(ostrel::testing::logged("OfflineSortformerDiarizer", "Offline diarization: 2 window(s), 768 frames"))
        << ostrel::testing::loggedMessages("OfflineSortformerDiarizer").size();
}

namespace {

// A window model whose speaker k in output frame i is the mean of mel band k over the frame's
// eight mel frames, as handed (frames past the valid ones included), plus mel_length / 1000;
// given as half-precision floats when asked.
std::filesystem::path writeBandMeanOfflineModel(const std::filesystem::path& folder, bool halfOutput = false) {
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    OnnxModelBuilder b;
    b.input("mel", TensorType::float32, {1, 128, 3072})
        .input("mel_length", TensorType::int32, {1})
        .constantInt64("frameShape", {4}, {1, 384, 8, 128})
        .constantInt64("bandStart", {1}, {0})
        .constantInt64("bandEnd", {1}, {4})
        .constantInt64("bandAxis", {1}, {2})
        .constant("perFrame", {1}, {0.001f})
        .node("Cast", {"mel_length"}, {"validFrames"}, {{"to", std::int64_t{1}}})
        .node("Mul", {"validFrames", "perFrame"}, {"lengthTerm"})
        .node("Transpose", {"mel"}, {"timeMajor"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .node("Reshape", {"timeMajor", "frameShape"}, {"frames"})
        .node("ReduceMean", {"frames"}, {"means"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{0}}})
        .node("Slice", {"means", "bandStart", "bandEnd", "bandAxis"}, {"bandMeans"})
        .node("Add", {"bandMeans", "lengthTerm"}, {halfOutput ? "preds32" : "speaker_preds"});
    if (halfOutput) b.node("Cast", {"preds32"}, {"speaker_preds"}, {{"to", std::int64_t{10}}});
    b.output("speaker_preds", halfOutput ? TensorType::float16 : TensorType::float32, {1, 384, 4});
    return b.saveModelFolder(folder);
}

// The stand-in's probability of an active voice at output frame t of its window.
float offlineFade(std::int64_t t) { return 1.0f - static_cast<float>(t) * (0.25f / 384.0f); }

}  // namespace

TEST_F(OfflineSortformerTest, AWindowHandsTheModelItsValidFramesBandMajorAndZerosAfterThem) {
    // A whole window of ones first, then 20 valid frames of distinct values and a 21st the caller
    // says is not real: the second window sees its 20 frames, its length, and zeros after them,
    // nothing of the first window.
    const auto models = OfflineSortformerModels::load(OfflineSortformerConfig(), writeBandMeanOfflineModel(tmp / "Bands.mlmodelc"),
                                                      ComputeUnits::cpuOnly);
    const auto full = models.runOffline(std::vector<float>(3072 * 128, 1.0f), 3072);
    ASSERT_EQ(full.size(), 384u * 4u);
    EXPECT_NEAR(full[383 * 4 + 3], 1.0f + 3.072f, 1e-5);
    const auto value = [](std::int64_t t, std::int64_t m) { return 0.01f * static_cast<float>((t + 1) * (m + 1)); };
    std::vector<float> mel(21 * 128);
    for (std::int64_t t = 0; t < 21; ++t)
        for (std::int64_t m = 0; m < 128; ++m) mel[static_cast<std::size_t>(t * 128 + m)] = value(t, m);
    const auto preds = models.runOffline(mel, 20);
    ASSERT_EQ(preds.size(), 384u * 4u);
    for (std::int64_t i : {0, 1, 2, 3, 383})
        for (std::int64_t k = 0; k < 4; ++k) {
            float sum = 0;
            for (std::int64_t t = 8 * i; t < 8 * i + 8 && t < 20; ++t) sum += value(t, k);
            EXPECT_NEAR(preds[static_cast<std::size_t>(i * 4 + k)], sum / 8 + 0.02f, 1e-5) << "frame " << i << ", speaker " << k;
        }
}

TEST_F(OfflineSortformerTest, AnOutputFrameOfASingleMelFrameIsKept) {
    // 15,360 samples are 97 mel frames: twelve whole output frames and a thirteenth of one mel
    // frame, which the model still gives a prediction for (its mean plus mel_length / 1000).
    OfflineSortformerDiarizer bands;
    bands.initialize(writeBandMeanOfflineModel(tmp / "Bands.mlmodelc"), ComputeUnits::cpuOnly);
    const auto t = bands.processComplete(std::vector<float>(15360, 0.0f));
    const auto p = t->finalizedPredictions();
    ASSERT_EQ(p.size(), 13u * 4u);
    for (std::size_t f = 0; f < 13; ++f) EXPECT_NE(p[f * 4], 0.0f) << "frame " << f;
}

TEST_F(OfflineSortformerTest, PredictionsThatAreNotThirtyTwoBitFloatsAreRefused) {
    const auto models = OfflineSortformerModels::load(OfflineSortformerConfig(),
                                                      writeBandMeanOfflineModel(tmp / "Half.mlmodelc", true), ComputeUnits::cpuOnly);
    try {
        models.runOffline(std::vector<float>(8 * 128, 0.5f), 8);
        FAIL() << "half-precision predictions were taken";
    } catch (const SortformerError& e) {
        EXPECT_EQ(e.errorCase(), SortformerErrorCase::inferenceFailed);
        EXPECT_NE(std::string(e.what()).find("Missing speaker_preds"), std::string::npos) << e.what();
    }
}

TEST_F(OfflineSortformerTest, OverlappingFramesAreTheMeanOfTheirTwoWindows) {
    // 491,248 samples of one voice: 3,072 mel frames, a full first window and a second one from
    // output frame 284 that lies wholly inside it. Frames 284-383 are the mean of the two. A
    // configuration made plainly has the published model's 100-frame overlap too.
    OfflineSortformerDiarizer plain{OfflineSortformerConfig()};
    plain.initialize(ostrel::testing::writeScriptedOfflineSortformer(tmp / "Plain.mlmodelc"), ComputeUnits::cpuOnly);
    for (auto* d : {&diarizer, &plain}) {
        const auto t = d->processComplete(toneAudio({{491248.0 / 16000.0, kLowTone}}));
        const auto p = t->finalizedPredictions();
        ASSERT_EQ(p.size(), 384u * 4u);
        for (std::int64_t f = 1; f < 384; ++f) {
            const float expected = f < 284 ? offlineFade(f) : (offlineFade(f) + offlineFade(f - 284)) * 0.5f;
            EXPECT_NEAR(p[static_cast<std::size_t>(f * 4)], expected, 1e-6) << f;
            for (std::int64_t s = 1; s < 4; ++s) EXPECT_EQ(p[static_cast<std::size_t>(f * 4 + s)], 0.0f) << f;
        }
    }
}

TEST_F(OfflineSortformerTest, AnOverlapOfOneFrameStillRealignsTheNextWindow) {
    // Windows one output frame apart: the second starts at frame 383 (30.64 s), inside the high
    // voice, and so gives it slot 0; that one shared frame is enough to swap it back to slot 1.
    OfflineSortformerDiarizer tight(OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision::fp16, 1));
    tight.initialize(ostrel::testing::writeScriptedOfflineSortformer(tmp / "Tight.mlmodelc"), ComputeUnits::cpuOnly);
    const auto audio = toneAudio({{2, 0}, {10, kLowTone}, {2, 0}, {20, kHighTone}, {2, 0}, {4, kLowTone}});
    const auto t = tight.processComplete(audio, 16000.0);
    const auto speakers = t->speakers();
    ASSERT_EQ(speakers.size(), 2u);
    ASSERT_EQ(speakers.at(1)->finalizedSegments().size(), 1u);
    EXPECT_NEAR(speakers.at(1)->finalizedSegments()[0].startTime(), 14.0, 0.08);
    EXPECT_NEAR(speakers.at(1)->finalizedSegments()[0].endTime(), 34.0, 0.08);
    ASSERT_EQ(speakers.at(0)->finalizedSegments().size(), 2u);
    EXPECT_NEAR(speakers.at(0)->finalizedSegments()[1].startTime(), 36.0, 0.08);
}

TEST_F(OfflineSortformerTest, AWindowThatHearsTheVoicesInAnotherOrderIsRealigned) {
    // Low 2-12 s, high 14-26 s, low 28-38 s. The second window (from 22.72 s) opens on the high
    // voice and so gives it its slot 0, where the first window has it in slot 1; aligned over the
    // overlap, its columns are swapped back before they are merged.
    const auto audio = toneAudio({{2, 0}, {10, kLowTone}, {2, 0}, {12, kHighTone}, {2, 0}, {10, kLowTone}, {2, 0}});
    const auto t = diarizer.processComplete(audio, 16000.0);
    const auto p = t->finalizedPredictions();
    ASSERT_EQ(p.size(), 501u * 4u);
    // Frame 300 (24 s): high, in both windows, in slot 1: window 1's frame 300, window 2's frame 16.
    EXPECT_NEAR(p[300 * 4 + 1], (offlineFade(300) + offlineFade(16)) * 0.5f, 1e-6);
    EXPECT_EQ(p[300 * 4 + 0], 0.0f);
    // Frame 360 (28.8 s): low, in slot 0.
    EXPECT_NEAR(p[360 * 4 + 0], (offlineFade(360) + offlineFade(76)) * 0.5f, 1e-6);
    EXPECT_EQ(p[360 * 4 + 1], 0.0f);
    // Frame 420 (33.6 s), second window only.
    EXPECT_NEAR(p[420 * 4 + 0], offlineFade(136), 1e-6);
    const auto speakers = t->speakers();
    ASSERT_EQ(speakers.size(), 2u);
    ASSERT_EQ(speakers.at(0)->finalizedSegments().size(), 2u);
    ASSERT_EQ(speakers.at(1)->finalizedSegments().size(), 1u);
    EXPECT_NEAR(speakers.at(0)->finalizedSegments()[0].startTime(), 2.0, 0.08);
    EXPECT_NEAR(speakers.at(0)->finalizedSegments()[1].startTime(), 28.0, 0.08);
    EXPECT_NEAR(speakers.at(0)->finalizedSegments()[1].endTime(), 38.0, 0.08);
    EXPECT_NEAR(speakers.at(1)->finalizedSegments()[0].startTime(), 14.0, 0.08);
    EXPECT_NEAR(speakers.at(1)->finalizedSegments()[0].endTime(), 26.0, 0.08);
}

TEST_F(OfflineSortformerTest, AudioOfAnotherRateOrFromAFileIsConvertedFirst) {
    // 3 s at 48 kHz are 3 s at 16 kHz: 301 mel frames, 38 output frames, the tone from 0.5 s.
    const auto audio48 = toneAudio({{0.5, 0}, {2.5, kLowTone}}, 48000);
    const auto converted = AudioConverter(16000.0).resample(audio48, 48000.0);
    platform::SystemLog::shared().clear();
    const auto t = diarizer.processComplete(audio48, 48000.0);
    EXPECT_TRUE(ostrel::testing::logged("OfflineSortformerDiarizer", "Offline diarization: 1 window(s), 38 frames"));
    EXPECT_EQ(t->finalizedPredictions(), diarizer.processComplete(converted)->finalizedPredictions());
    ASSERT_TRUE(t->speakers().count(0));
    ASSERT_EQ(t->speakers().at(0)->finalizedSegments().size(), 1u);
    EXPECT_NEAR(t->speakers().at(0)->finalizedSegments()[0].startTime(), 0.5, 0.1);
    // The same recording as a file.
    const auto wav = AudioWAV::data(audio48, 48000, false);
    const auto file = tmp / "tone48.wav";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const auto fromFile = diarizer.processComplete(file);
    EXPECT_EQ(fromFile->finalizedPredictions(),
              diarizer.processComplete(AudioConverter(16000.0).resampleAudioFile(file))->finalizedPredictions());
    EXPECT_EQ(fromFile->numFinalizedFrames(), 38);
}

namespace {
// The band-mean model cut to its first `frames` output frames.
std::filesystem::path writeShortOfflineModel(const std::filesystem::path& folder, std::int64_t frames) {
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    OnnxModelBuilder b;
    b.input("mel", TensorType::float32, {1, 128, 3072})
        .input("mel_length", TensorType::int32, {1})
        .constantInt64("frameShape", {4}, {1, 384, 8, 128})
        .constantInt64("zero", {1}, {0})
        .constantInt64("four", {1}, {4})
        .constantInt64("kept", {1}, {frames})
        .constantInt64("one", {1}, {1})
        .constantInt64("two", {1}, {2})
        .node("Cast", {"mel_length"}, {"validFrames"}, {{"to", std::int64_t{1}}})
        .node("Transpose", {"mel"}, {"timeMajor"}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .node("Reshape", {"timeMajor", "frameShape"}, {"frames"})
        .node("ReduceMean", {"frames"}, {"means"}, {{"axes", std::vector<std::int64_t>{2}}, {"keepdims", std::int64_t{0}}})
        .node("Slice", {"means", "zero", "four", "two"}, {"bandMeans"})
        .node("Slice", {"bandMeans", "zero", "kept", "one"}, {"firstFrames"})
        .node("Mul", {"firstFrames", "validFrames"}, {"speaker_preds"});
    b.output("speaker_preds", TensorType::float32, {1, frames, 4});
    return b.saveModelFolder(folder);
}
}  // namespace

TEST_F(OfflineSortformerTest, AWindowWithFewerPredictionsThanFramesIsRefused) {
    OfflineSortformerDiarizer shortModel;
    shortModel.initialize(writeShortOfflineModel(tmp / "Short.mlmodelc", 10), ComputeUnits::cpuOnly);
    // 12,528 samples are 80 mel frames, 10 output frames: just enough; 160 more are one too many.
    EXPECT_EQ(shortModel.processComplete(toneAudio({{12528 / 16000.0, kLowTone}}))->numFinalizedFrames(), 10);
    try {
        shortModel.processComplete(toneAudio({{12688 / 16000.0, kLowTone}}));
        FAIL() << "ten predictions taken for eleven frames";
    } catch (const SortformerError& e) {
        EXPECT_EQ(e.errorCase(), SortformerErrorCase::inferenceFailed);
        EXPECT_STREQ(e.what(), "Inference failed: speaker_preds holds fewer values than the window's frames");
    }
}

TEST_F(OfflineSortformerTest, AVoiceRunningToTheEndIsFinalizedWithTheTimeline) {
    // Nothing of a whole recording stays tentative: the last voice, still talking when the
    // recording ends, closes at the end, and segment times follow 80 ms frames.
    // 191,728 samples are 1,200 mel frames: the last output frame is whole, and the voice fills it.
    const auto audio = toneAudio({{10.0, 0}, {31728 / 16000.0, kLowTone}});
    ASSERT_EQ(audio.size(), 191728u);
    const auto t = diarizer.processComplete(audio);
    ASSERT_TRUE(t->speakers().count(0));
    const auto& speaker = *t->speakers().at(0);
    EXPECT_TRUE(speaker.tentativeSegments().empty());
    ASSERT_EQ(speaker.finalizedSegments().size(), 1u);
    EXPECT_NEAR(speaker.finalizedSegments()[0].startTime(), 10.0, 0.03);
    EXPECT_NEAR(speaker.finalizedSegments()[0].endTime(), 12.0, 0.09);
    EXPECT_EQ(t->numTentativeFrames(), 0);
    EXPECT_FLOAT_EQ(OfflineSortformerConfig().frameDurationSeconds(), 0.08f);
}

TEST(OfflineSortformerConfig, PlainAndPublishedConfigurationsHoldTheModelsWindowGeometry) {
    for (const auto& c : {OfflineSortformerConfig(), OfflineSortformerConfig::offlineV2_1()}) {
        EXPECT_EQ(c.precision, ModelNames::Sortformer::ModelPrecision::fp16);
        EXPECT_EQ(c.windowOutputFrames, 384);
        EXPECT_EQ(c.subsamplingFactor, 8);
        EXPECT_EQ(c.numSpeakers, 4);
        EXPECT_EQ(c.melFeatures, 128);
        EXPECT_EQ(c.sampleRate, 16000);
        EXPECT_EQ(c.melWindow, 400);
        EXPECT_EQ(c.melStride, 160);
        EXPECT_EQ(c.overlapOutputFrames, 100);
        EXPECT_EQ(c.windowMelFrames(), 3072);
    }
    const OfflineSortformerConfig palettized(ModelNames::Sortformer::ModelPrecision::palettized, 50);
    EXPECT_EQ(palettized.precision, ModelNames::Sortformer::ModelPrecision::palettized);
    EXPECT_EQ(palettized.overlapOutputFrames, 50);
    // Model holders made plainly hold nothing and took no time.
    const OfflineSortformerModels offline;
    EXPECT_EQ(offline.compilationDuration, 0.0);
    EXPECT_FALSE(offline.mainModel);
}

TEST_F(OfflineSortformerTest, AnOverlapOfAWholeWindowOrMoreStepsOneOutputFrame) {
    // Windows must move on: an overlap of 384 frames or more is cut to 383, a step of one output
    // frame (eight mel frames). 496,368 samples are 3,104 mel frames: windows at 0, 8, ... 40.
    OfflineSortformerDiarizer dense(OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision::fp16, 1000));
    dense.initialize(ostrel::testing::writeScriptedOfflineSortformer(tmp / "Dense.mlmodelc"), ComputeUnits::cpuOnly);
    platform::SystemLog::shared().clear();
    const auto t = dense.processComplete(toneAudio({{496368 / 16000.0, kLowTone}}));
    EXPECT_TRUE(ostrel::testing::logged("OfflineSortformerDiarizer", "Offline diarization: 6 window(s), 388 frames"))
        << ostrel::testing::loggedMessages("OfflineSortformerDiarizer").size();
    EXPECT_EQ(t->numFinalizedFrames(), 388);
}
