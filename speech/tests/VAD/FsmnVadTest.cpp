#include "speech/VAD/Fsmn/FsmnVadManager.hpp"

#include <gtest/gtest.h>

#include "platform/Paths.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "VAD/support/VadFixtures.hpp"
#include "support/HubFixture.hpp"
#include "support/NonFiniteSamples.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TempFolder;
using platform::ml::testing::TensorType;
namespace fs = std::filesystem;
using Segments = std::vector<FsmnVadSegment>;

namespace {

// Audio whose frame j (160 samples) carries silence probability silence[j].
std::vector<float> framesOf(const std::vector<float>& silence) {
    std::vector<float> audio;
    audio.reserve(silence.size() * 160);
    for (float q : silence) audio.insert(audio.end(), 160, q);
    return audio;
}

std::vector<float> runs(std::initializer_list<std::pair<int, float>> parts) {
    std::vector<float> out;
    for (auto [n, q] : parts) out.insert(out.end(), static_cast<std::size_t>(n), q);
    return out;
}

class FsmnVadTest : public ::testing::Test {
protected:
    FsmnVadTest() {
        writeScriptedFsmnModels(tmp.path());
        manager.emplace(FsmnVadModels::load(tmp.path()));
    }
    TempFolder tmp;
    std::optional<FsmnVadManager> manager;
};

}  // namespace

TEST_F(FsmnVadTest, DecisionCases) {
    struct Case {
        const char* name;
        std::vector<float> silence;
        Segments expected;
    };
    const Case cases[] = {
        {"all speech: the start reaches back to frame 0, the last frame closes", runs({{100, 0.0f}}), {{0, 1000}}},
        {"speech from 1 s to 2 s", runs({{100, 1.0f}, {100, 0.0f}, {300, 1.0f}}), {{790, 2130}}},
        {"14 speech frames are too few", runs({{14, 0.0f}}), {}},
        {"15 are enough", runs({{15, 0.0f}}), {{0, 150}}},
        {"a silent first frame is no speech frame: 14 after it are too few", runs({{1, 1.0f}, {14, 0.0f}}), {}},
        {"0.2 counts as speech", runs({{15, 0.2f}}), {{0, 150}}},
        {"just above 0.2 does not", runs({{30, 0.2001f}}), {}},
        {"a segment lasts at most 60 s and the next reaches back", runs({{6100, 0.0f}}), {{0, 60000}, {59660, 61000}}},
        {"a segment cut at 60 s keeps the start it reached back to", runs({{200, 1.0f}, {6100, 0.0f}}),
         {{1790, 61790}, {61450, 63000}}},
        {"a frame after one that did not continue speech continues it at 15: the silence run starts again",
         runs({{100, 1.0f}, {100, 0.0f}, {5, 1.0f}, {1, 0.0f}, {394, 1.0f}}), {{790, 2150}}},
        {"a pause shorter than 80 frames at the end: the last frame closes the segment",
         runs({{100, 1.0f}, {100, 0.0f}, {50, 1.0f}}), {{790, 2500}}},
        {"the run of 80 completes on the last frame: one segment, ending 70 frames back",
         runs({{100, 1.0f}, {100, 0.0f}, {84, 1.0f}}), {{790, 2130}}},
        {"a cut at 60 s on the last frame: no second segment", runs({{6001, 0.0f}}), {{0, 60000}}},
        {"two segments apart: the second starts afresh and reaches back 35 frames",
         runs({{100, 0.0f}, {200, 1.0f}, {100, 0.0f}, {100, 1.0f}}), {{0, 1130}, {2790, 4130}}},
        {"no audio", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(manager->detect(framesOf(c.silence)), c.expected) << c.name;
}

TEST_F(FsmnVadTest, NonFiniteSamplesAreHeardAsSilence) {
    // Fifteen speech frames are just enough; the first lie (NaN) is the first frame's scored
    // sample. Kept, it would score as no speech and the segment would be lost.
    const auto [lying, silent] = withNonFiniteSamples(framesOf(runs({{15, 0.0f}})));
    EXPECT_EQ(manager->detect(silent), (Segments{{0, 150}}));
    EXPECT_EQ(manager->detect(lying), manager->detect(silent));
}

TEST_F(FsmnVadTest, LongAudioIsScoredInOverlappingChunksWithoutCountingAFrameTwice) {
    // 976,000 samples: chunks of 3,052 and 3,050 frames overlapping by two. Speech of 40
    // frames (3,030 to 3,069) straddles the seam at frame 3,052: detected at frame 3,044
    // (start 3,009), it stops continuing at frame 3,074 and ends when the run of 80 completes
    // at frame 3,153 (end 3,083). Frames counted twice would move the end by 20 ms.
    auto silence = runs({{3030, 1.0f}, {40, 0.0f}, {3030, 1.0f}});
    ASSERT_EQ(silence.size(), 6100u);
    EXPECT_EQ(manager->detect(framesOf(silence)), (Segments{{30090, 30830}}));
    // And the last frame of the whole audio is still frame 6,099: speech to the end closes at 61,000 ms.
    auto tail = runs({{6000, 1.0f}, {100, 0.0f}});
    EXPECT_EQ(manager->detect(framesOf(tail)), (Segments{{(6014 - 35) * 10, 61000}}));
}

TEST(FsmnVadChunks, TheFirstChunkHolds488320SamplesAndItsLastFramesAreKept) {
    // The preprocessor looks one frame ahead, except at its chunk's end. 512,000 samples are two
    // chunks: the first ends after frame 3,051, whose frame keeps its own value; the second
    // starts at frame 3,050, its first two frames skipped. Speech in frames 3,037 to 3,050 is
    // scored in frames 3,036 to 3,049 only: 14 frames, too few. Had the first chunk ended a
    // sample sooner (after frame 3,050), frame 3,050 would keep its own speech: 15 frames and a
    // segment.
    TempFolder tmp;
    lookAheadFsmnPreprocessor().saveModelFolder(tmp / "FsmnVadPreprocessor.mlmodelc");
    scriptedFsmnScorer().saveModelFolder(tmp / "FsmnVad.mlmodelc");
    const FsmnVadManager manager(FsmnVadModels::load(tmp.path()));
    EXPECT_EQ(manager.detect(framesOf(runs({{3037, 1.0f}, {14, 0.0f}, {149, 1.0f}}))), Segments{});
    // One more speech frame (3,051, the first chunk's last): frames 3,036 to 3,051 are speech.
    EXPECT_EQ(manager.detect(framesOf(runs({{3037, 1.0f}, {15, 0.0f}, {148, 1.0f}}))), (Segments{{30150, 30650}}));
}

TEST(FsmnVadChunks, EachLaterChunkStartsTwoFramesBeforeTheFramesScoredSoFarEnd) {
    // Three chunks (6,351 frames): the second starts at frame 3,050 and ends after frame 6,101,
    // which keeps its own value; the third starts at frame 6,100, its first two frames skipped.
    // Speech in frames 6,087 to 6,100 is scored in frames 6,086 to 6,099 only: 14 frames, too
    // few. Had the second chunk started a frame sooner, it would end after frame 6,100, which
    // would keep its own speech: 15 frames and a segment.
    TempFolder tmp;
    lookAheadFsmnPreprocessor().saveModelFolder(tmp / "FsmnVadPreprocessor.mlmodelc");
    scriptedFsmnScorer().saveModelFolder(tmp / "FsmnVad.mlmodelc");
    const FsmnVadManager manager(FsmnVadModels::load(tmp.path()));
    EXPECT_EQ(manager.detect(framesOf(runs({{6087, 1.0f}, {14, 0.0f}, {250, 1.0f}}))), Segments{});
    // One more speech frame (6,101, the second chunk's last): frames 6,086 to 6,101 are speech.
    EXPECT_EQ(manager.detect(framesOf(runs({{6087, 1.0f}, {15, 0.0f}, {249, 1.0f}}))), (Segments{{60650, 61150}}));
}

TEST(FsmnVadChunks, AScorerOfOneScorePerFrameGivesTheSilence) {
    TempFolder tmp;
    scriptedFsmnPreprocessor().saveModelFolder(tmp / "FsmnVadPreprocessor.mlmodelc");
    scriptedFsmnScorer("scores", true).saveModelFolder(tmp / "FsmnVad.mlmodelc");
    const FsmnVadManager manager(FsmnVadModels::load(tmp.path()));
    EXPECT_EQ(manager.detect(framesOf(runs({{100, 1.0f}, {100, 0.0f}, {300, 1.0f}}))), (Segments{{790, 2130}}));
}

TEST_F(FsmnVadTest, FilesAreConvertedFirst) {
    const auto audio = framesOf(runs({{100, 1.0f}, {100, 0.0f}, {300, 1.0f}}));
    const auto bytes = AudioWAV::data(audio, 16000, false);
    writeFile(tmp / "speech.wav", std::string(bytes.begin(), bytes.end()));
    // 16-bit WAV rounding keeps 1.0 above and 0.0 at or below 0.2.
    EXPECT_EQ(manager->detect(tmp / "speech.wav"), (Segments{{790, 2130}}));
}

TEST(FsmnVadModelsTest, MissingModelsAndOutputsAreProcessingErrors) {
    TempFolder tmp;
    try {
        FsmnVadModels::load(tmp.path());
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_STREQ(e.what(), "ASR processing failed: FSMN-VAD model not found: FsmnVadPreprocessor");
    }
    scriptedFsmnPreprocessor().saveModelFolder(tmp / "FsmnVadPreprocessor.mlmodelc");
    EXPECT_FALSE(FsmnVadModels::modelsExist(tmp.path()));
    // A package stands in for a compiled scorer.
    scriptedFsmnScorer("other").saveModelFolder(tmp / "FsmnVad.mlpackage");
    EXPECT_FALSE(FsmnVadModels::modelsExist(tmp.path()));
    FsmnVadManager manager(FsmnVadModels::load(tmp.path()));
    try {
        manager.detect(std::vector<float>(3200, 0.0f));
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_STREQ(e.what(), "ASR processing failed: FSMN-VAD scorer produced no `scores`");
    }
}

namespace {
class FsmnVadDownloadTest : public HubFixture {};
const std::string kRepo = "Brenvale/fsmn-vad-coreml";
}  // namespace

TEST_F(FsmnVadDownloadTest, DownloadsIntoFsmnVadUnderTheModelsRootAndSkipsWhenPresent) {
    hub.addFile(kRepo, "FsmnVadPreprocessor.mlmodelc/coremldata.bin", "core");
    hub.addFile(kRepo, "FsmnVadPreprocessor.mlmodelc/model.onnx", scriptedFsmnPreprocessor().bytes());
    hub.addFile(kRepo, "FsmnVad.mlmodelc/coremldata.bin", "core");
    hub.addFile(kRepo, "FsmnVad.mlmodelc/model.onnx", scriptedFsmnScorer().bytes());
    const fs::path expected = platform::dataHome() / "Ostrel" / "Models" / "fsmn-vad";

    auto manager = FsmnVadManager::load();
    EXPECT_TRUE(FsmnVadModels::modelsExist(expected));
    EXPECT_EQ(manager.detect(framesOf(runs({{15, 0.0f}}))), (Segments{{0, 150}}));
    EXPECT_TRUE(loggedContains("FsmnVadModels", "Downloading FSMN-VAD models from HuggingFace..."));
    EXPECT_EQ(manager.models().preprocessor->configuration().computeUnits, platform::ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(manager.models().scorer->configuration().computeUnits, platform::ml::ComputeUnits::cpuAndNeuralEngine);

    // Present: no network at all (not forcing is the default).
    hub.clearRequests();
    EXPECT_EQ(FsmnVadModels::download(), expected);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("FsmnVadModels", "FSMN-VAD models already present at: " + expected.string()));

    // Forced: everything published is fetched again and swapped in; the rest stays.
    writeFile(expected / "stale.txt", "old");
    EXPECT_EQ(FsmnVadModels::download(true), expected);
    EXPECT_EQ(readFile(expected / "stale.txt"), "old");
    EXPECT_TRUE(FsmnVadModels::modelsExist(expected));
    EXPECT_EQ(hub.countRequests("model.onnx"), 2);
}
