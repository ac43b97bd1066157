#include <gtest/gtest.h>

#include <cmath>

#include "ASR/Paraformer/support/TinyParaformer.hpp"
#include "support/NonFiniteSamples.hpp"
#include "platform/Paths.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Paraformer/ParaformerCif.hpp"
#include "speech/ASR/Paraformer/ParaformerManager.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Shared/VocabularyFile.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::ComputeUnits;
using platform::ml::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

std::vector<std::string> warnings(const std::string& category) {
    std::vector<std::string> out;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.category == category) out.push_back(e.message);
    return out;
}

ParaformerManager manager(const fs::path& folder, const TinyParaformerOptions& o) {
    writeTinyParaformerModelSet(folder, "fp16", o);
    return ParaformerManager(ParaformerModels::load(folder, ParaformerPrecision::fp16));
}

}  // namespace

TEST(ParaformerConfigTest, BucketsAndPrecisions) {
    const std::pair<int, int> cases[] = {{0, 128}, {-3, 128}, {128, 128}, {129, 256}, {512, 512},
                                         {513, 1024}, {1800, 1800}, {5000, 1800}};
    for (auto [frames, bucket] : cases) EXPECT_EQ(ParaformerConfig::pickEncoderBucket(frames), bucket) << frames;
    EXPECT_EQ(paraformerPrecisionFromString("int8"), ParaformerPrecision::int8);
    EXPECT_EQ(paraformerPrecisionFromString("fp16"), ParaformerPrecision::fp16);
    EXPECT_FALSE(paraformerPrecisionFromString("INT8"));
    EXPECT_FALSE(paraformerPrecisionFromString("FP16"));
}

TEST(ParaformerVocabularyTest, ArrayOrObjectLayouts) {
    TempFolder tmp;
    writeFile(tmp / "vocab.json", R"(["<blank>", "<s>", "</s>", "a"])");
    EXPECT_EQ(VocabularyFile::readArrayOrObject(tmp.path()),
              (VocabularyFile::IdToPiece{{0, "<blank>"}, {1, "<s>"}, {2, "</s>"}, {3, "a"}}));
    writeFile(tmp / "vocab.json", R"({"3": "c", "+4": "d", "x": "skipped", "-2": "", "007": "g"})");
    EXPECT_EQ(VocabularyFile::readArrayOrObject(tmp.path()),
              (VocabularyFile::IdToPiece{{-2, ""}, {3, "c"}, {4, "d"}, {7, "g"}}));
    writeFile(tmp / "vocab.json", "[]");
    EXPECT_TRUE(VocabularyFile::readArrayOrObject(tmp.path()).empty());
    for (const char* bad : {"[1, 2]", R"({"1": 5})", R"("text")", "", "{", "42"}) {
        writeFile(tmp / "vocab.json", bad);
        EXPECT_EQ(failure([&] { VocabularyFile::readArrayOrObject(tmp.path()); }),
                  "ASR processing failed: Failed to parse vocab.json (expected array or dict)")
            << bad;
    }
    fs::remove(tmp / "vocab.json");
    EXPECT_THROW(VocabularyFile::readArrayOrObject(tmp.path()), fs::filesystem_error);
}

TEST(ParaformerModelsTest, PresenceGoesByPrecisionAndPackagesLoad) {
    TempFolder tmp;
    writeTinyParaformerModelSet(tmp.path(), "fp16");
    EXPECT_TRUE(ParaformerModels::modelsExist(tmp.path(), ParaformerPrecision::fp16));
    EXPECT_FALSE(ParaformerModels::modelsExist(tmp.path(), ParaformerPrecision::int8));
    const auto models = ParaformerModels::load(tmp.path(), ParaformerPrecision::fp16);
    EXPECT_EQ(models.preprocessor->configuration().computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(models.encoder->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.cifAlphas->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.decoder->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(failure([&] { ParaformerModels::load(tmp.path(), ParaformerPrecision::int8); }),
              "ASR processing failed: Paraformer model not found: ParaformerEncoder_int8");

    // A leftover download counts as absent; a package stands in for a compiled encoder.
    writeFile(tmp / "ParaformerEncoder.mlmodelc" / "weights.partial", "");
    EXPECT_FALSE(ParaformerModels::modelsExist(tmp.path(), ParaformerPrecision::fp16));
    fs::rename(tmp / "ParaformerEncoder.mlmodelc", tmp / "ParaformerEncoder.mlpackage");
    EXPECT_NO_THROW(ParaformerModels::load(tmp.path(), ParaformerPrecision::fp16));
    fs::remove_all(tmp / "ParaformerEncoder.mlpackage");
    EXPECT_EQ(failure([&] { ParaformerModels::load(tmp.path(), ParaformerPrecision::fp16); }),
              "ASR processing failed: Paraformer model not found: ParaformerEncoder");
}

TEST(ParaformerCifTest, TokensFireWhereTheWeightsReachOne) {
    // Three frames of two values: frame j is (j + 1, 10 (j + 1)).
    const std::vector<std::vector<float>> rows{{1, 10}, {2, 20}, {3, 30}};
    struct Case {
        std::vector<float> alphas;
        std::vector<int> fireFrames;
        std::vector<std::vector<float>> embeds;
    };
    const Case cases[] = {
        // 0.5 + 0.6 fires at frame 1 (0.5 x frame 0 + 0.5 x frame 1); 0.4 + 0.45 stays below one.
        {{0.5f, 0.6f, 0.3f}, {1}, {{1.5f, 15.0f}}},
        // The tail step fires the second token: about 0.1 x frame 1 + 0.5 x frame 2.
        {{0.5f, 0.6f, 0.5f}, {1, 3}, {{1.5f, 15.0f}, {1.7f, 17.0f}}},
        // A weight above one fires on two steps in a row; the rest (0.5 + 0.45) is dropped.
        {{2.5f, 0.0f, 0.0f}, {0, 1}, {{1.0f, 10.0f}, {0.5f, 5.0f}}},
    };
    for (const auto& c : cases) {
        const auto fired = ParaformerCif::integrateAndFireWithFireFrames(rows, c.alphas);
        EXPECT_EQ(fired.fireFrames, c.fireFrames);
        ASSERT_EQ(fired.embeds.size(), c.embeds.size());
        for (std::size_t k = 0; k < c.embeds.size(); ++k)
            for (std::size_t d = 0; d < 2; ++d) EXPECT_NEAR(fired.embeds[k][d], c.embeds[k][d], 1e-4) << k << " " << d;
    }
    EXPECT_TRUE(ParaformerCif::integrateAndFireWithFireFrames({}, {}).embeds.empty());
}

TEST(ParaformerManagerTest, TextFromTheFiredTokens) {
    TempFolder tmp;
    TinyParaformerOptions o;
    o.script = {3, 4, 1, 15, 5, 6, 9};  // 你 好, a start token and an id without a piece dropped
    const auto m = manager(tmp.path(), o);
    // Seven weights of 1: seven tokens.
    EXPECT_EQ(m.transcribe(weightedFrames(std::vector<float>(7, 1.0f))), "\u4F60\u597D\u4E16\u754C ok");
    // Two fired tokens: the first piece's mark leaves no space.
    EXPECT_EQ(m.transcribe(weightedFrames({1, 1})), "\u4F60\u597D");
    // Nothing fires in silence: no text and no decoder run.
    EXPECT_EQ(m.transcribe(weightedFrames(std::vector<float>(20, 0.0f))), "");
    // Samples that are not finite numbers are heard as silence.
    const auto [lying, silent] = ostrel::testing::withNonFiniteSamples(weightedFrames(std::vector<float>(7, 1.0f)));
    EXPECT_EQ(m.transcribe(lying), m.transcribe(silent));
    // The continuation mark stays in plain text.
    o.script = {7, 8};
    TempFolder other;
    EXPECT_EQ(manager(other.path(), o).transcribe(weightedFrames({1, 1})), "hel@@lo");
}

TEST(ParaformerManagerTest, TheDecoderTakesTheIntegratedEmbeddings) {
    // Weights of 0.5: token k gathers half of frames 2k and 2k + 1, so its weighted frame is
    // 2k + 0.5; the decoder of this model says that frame, rounded down: ids 0, 2, 4, 6, 8, 10.
    TempFolder tmp;
    TinyParaformerOptions o;
    o.centres = true;
    const auto m = manager(tmp.path(), o);
    EXPECT_EQ(m.transcribe(weightedFrames(std::vector<float>(12, 0.5f))), "\u597D\u754Clo");
}

TEST(ParaformerManagerTest, FeaturesBeyond512FramesAreCutWithAWarning) {
    platform::SystemLog::shared().setEcho([](const std::string&) {});
    platform::SystemLog::shared().clear();
    TempFolder tmp;
    TinyParaformerOptions o;
    o.script = std::vector<int>(128, 4);
    const auto m = manager(tmp.path(), o);
    // 512 frames of 0.5: 256 tokens fire, at most 128 are decoded.
    EXPECT_EQ(m.transcribe(weightedFrames(std::vector<float>(512, 0.5f))).size(), 128u * 3);
    EXPECT_TRUE(warnings("ParaformerManager").empty());
    // 513 frames: frame 513 (a weight of 100) is dropped with the warning.
    std::vector<float> alphas(513, 0.0f);
    alphas[0] = 1.0f;
    alphas[512] = 100.0f;
    EXPECT_EQ(m.transcribe(weightedFrames(alphas)), "\u597D");
    EXPECT_EQ(warnings("ParaformerManager"), (std::vector<std::string>{"audio too long (513 frames); truncating to 512"}));
    platform::SystemLog::shared().setEcho(nullptr);
}

TEST(ParaformerTimingTest, Helpers) {
    EXPECT_EQ(ParaformerTiming::percentile({3, 1, 2}, 0.5f), 2.0f);
    EXPECT_EQ(ParaformerTiming::percentile({3, 1, 2}, 0.1f), 1.0f);
    EXPECT_EQ(ParaformerTiming::percentile({}, 0.5f), 0.0f);
    EXPECT_EQ(ParaformerTiming::smooth({0, 3, 0, 3}, 3), (std::vector<float>{1.5f, 1.0f, 2.0f, 1.5f}));
    EXPECT_EQ(ParaformerTiming::smooth({0, 3}, 3), (std::vector<float>{0, 3}));
    EXPECT_EQ(ParaformerTiming::energyEnvelope(std::vector<float>(320, 0.5f), 16000, 0.01).size(), 2u);
    EXPECT_TRUE(ParaformerTiming::energyEnvelope(std::vector<float>(160, 0.5f), 16000, 0.01).empty());
    EXPECT_EQ(ParaformerTiming::cifWoHiddenFireIndices({0.5f, 0.5f, 0.5f, 0.5f, 1.2f}, 0.9999f), (std::vector<int>{1, 3, 4}));
}

TEST(ParaformerTimestampsTest, SegmentsAreTimedByFiresAndLoudness) {
    TempFolder tmp;
    TinyParaformerOptions o;
    o.script = {7, 8, 9, 3};  // hel@@ lo ▁ok ▁你
    const auto m = manager(tmp.path(), o);
    // 100 frames (6 s); four tokens fire at frames 10, 40, 70 and 95. The timing pass fires
    // at 0.64 s, 2.42 s, 4.22 s and 5.70 s.
    std::vector<float> alphas(100, 0.0f);
    for (int j : {10, 40, 70, 95}) alphas[static_cast<std::size_t>(j)] = 1.0f;

    // Constant loudness: no stretch rises above 2.5 times it, so the segments are laid end to
    // end from 0, each as long as the gap to the next fire time.
    auto segments = m.transcribeWithTimestamps(weightedFrames(alphas, 0.5f));
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].text, "hello");  // joined: the first piece's start, the second's end
    EXPECT_EQ(segments[1].text, "ok");
    EXPECT_EQ(segments[2].text, "\u4F60");
    EXPECT_DOUBLE_EQ(segments[0].startTime, 0.0);
    EXPECT_NEAR(segments[0].endTime, 1.78 + 1.80, 1e-6);
    EXPECT_DOUBLE_EQ(segments[1].startTime, segments[0].endTime);
    EXPECT_NEAR(segments[1].endTime, 3.58 + 1.48, 1e-6);
    // The last token lasts the typical duration (twice the median gap) but ends with the audio.
    EXPECT_NEAR(segments[2].startTime, 5.06, 1e-6);
    EXPECT_NEAR(segments[2].endTime, 5.36, 1e-6);

    // Loud stretches near the first two fire times give those tokens their bounds (10 ms hops,
    // widened by one hop on each side by the smoothing); the third token finds no stretch after
    // the cursor and starts where "lo" ended.
    auto audio = weightedFrames(alphas, 0.05f);
    makeLoud(audio, 60, 70, 0.5f);
    makeLoud(audio, 236, 248, 0.5f);
    segments = m.transcribeWithTimestamps(audio);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_NEAR(segments[0].startTime, 0.59, 1e-9);
    EXPECT_NEAR(segments[0].endTime, 2.49, 1e-9);  // "lo" took the second stretch
    EXPECT_NEAR(segments[1].startTime, 2.49, 1e-9);
    EXPECT_NEAR(segments[1].endTime, 2.49 + 1.48, 1e-6);

    // Silence fires nothing: no segments.
    EXPECT_TRUE(m.transcribeWithTimestamps(weightedFrames(std::vector<float>(50, 0.0f))).empty());
}

TEST(ParaformerTimestampsTest, LoudRunsBoundTheFirstTokenWithinItsWindow) {
    TempFolder tmp;
    TinyParaformerOptions o;
    o.script = {9, 3};  // ▁ok ▁你
    const auto m = manager(tmp.path(), o);
    // Fires at frames 10 and 40: the timing pass fires "ok" at 0.64 s and "你" at 2.42 s, so the
    // window of "ok" runs to 0.64 + 1.5 x 1.78 + 0.15 = 3.46 s. Loud hops are widened by one hop
    // on each side.
    std::vector<float> alphas(100, 0.0f);
    alphas[10] = alphas[40] = 1.0f;
    struct Case {
        int firstHop, lastHop;
        double start, end;
    };
    for (const Case c : {Case{0, 9, 0.0, 0.10},     // from the very first hop
                         Case{64, 64, 0.63, 0.65},  // one loud hop: a run of exactly three
                         Case{334, 336, 3.33, 3.37}}) {  // near the window's end
        auto audio = weightedFrames(alphas, 0.05f);
        makeLoud(audio, c.firstHop, c.lastHop, 0.5f);
        const auto segments = m.transcribeWithTimestamps(audio);
        ASSERT_FALSE(segments.empty()) << c.firstHop;
        EXPECT_EQ(segments[0].text, "ok");
        EXPECT_NEAR(segments[0].startTime, c.start, 1e-9) << c.firstHop;
        EXPECT_NEAR(segments[0].endTime, c.end, 1e-9) << c.firstHop;
    }
}

TEST(ParaformerTimestampsTest, TheScaledTimingPassFiresAtAWeightSumOfOne) {
    TempFolder tmp;
    TinyParaformerOptions o;
    o.script = {9, 3};  // ▁ok ▁你
    const auto m = manager(tmp.path(), o);
    // Two tokens of ten weights of 0.1 each (frames 10 to 19 and 40 to 49). Upsampled three times
    // and scaled to sum to 3, the weights reach 1 at 1.02 s, 2.64 s and the end: two timed tokens,
    // laid end to end from 0 at constant loudness.
    std::vector<float> alphas(100, 0.0f);
    for (int j = 0; j < 10; ++j) alphas[static_cast<std::size_t>(10 + j)] = alphas[static_cast<std::size_t>(40 + j)] = 0.1f;
    const auto segments = m.transcribeWithTimestamps(weightedFrames(alphas, 0.5f));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "ok");
    EXPECT_EQ(segments[1].text, "\u4F60");
    EXPECT_DOUBLE_EQ(segments[0].startTime, 0.0);
    EXPECT_NEAR(segments[0].endTime, 2.64 - 1.02, 1e-6);
    EXPECT_NEAR(segments[1].startTime, 2.64 - 1.02, 1e-6);
}

TEST(ParaformerTimestampsTest, ABareContinuationMarkJoinsTheNextPiece) {
    TempFolder tmp;
    TinyParaformerOptions o;
    o.vocabulary = tinyParaformerVocabulary();
    o.vocabulary[11] = "@@";
    o.script = {3, 11, 4};  // ▁你 @@ 好
    const auto m = manager(tmp.path(), o);
    std::vector<float> alphas(60, 0.0f);
    alphas[10] = alphas[30] = alphas[50] = 1.0f;
    const auto segments = m.transcribeWithTimestamps(weightedFrames(alphas, 0.5f));
    std::vector<std::string> texts;
    for (const auto& s : segments) texts.push_back(s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"\u4F60", "\u597D"}));
}

namespace {
class ParaformerDownloadTest : public HubFixture {};
}  // namespace

TEST_F(ParaformerDownloadTest, FetchedIntoTheModelsRootAndLoaded) {
    TinyParaformerOptions o;
    o.script = {3, 4};
    publishTinyParaformerModelSet(hub, "fp16", o);  // the hub keeps both precisions
    publishTinyParaformerModelSet(hub, "int8", o);
    const auto m = ParaformerManager::load(ParaformerPrecision::int8);
    const fs::path expected = platform::dataHome() / "Ostrel" / "Models" / "paraformer-large-zh";
    EXPECT_TRUE(ParaformerModels::modelsExist(expected, ParaformerPrecision::int8));
    EXPECT_EQ(m.transcribe(weightedFrames({1, 1})), "\u4F60\u597D");
    hub.clearRequests();
    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::int8), expected);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("ParaformerModels", "Paraformer models already present at: " + expected.string()));
}
