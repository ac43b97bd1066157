#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "ASR/SenseVoice/support/TinySenseVoice.hpp"
#include "support/NonFiniteSamples.hpp"
#include "platform/Paths.hpp"
#include "platform/SystemLog.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/SenseVoice/SenseVoiceManager.hpp"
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

}  // namespace

TEST(SenseVoiceConfigTest, BucketsAndPrecisions) {
    const std::pair<int, int> cases[] = {{0, 128}, {1, 128}, {128, 128}, {129, 256}, {1024, 1024},
                                         {1025, 1800}, {1800, 1800}, {1801, 1800}, {90000, 1800}};
    for (auto [frames, bucket] : cases) EXPECT_EQ(SenseVoiceConfig::pickBucket(frames), bucket) << frames;
    EXPECT_EQ(senseVoicePrecisionFromString("int8"), SenseVoiceEncoderPrecision::int8);
    for (const char* bad : {"INT8", "", "fp64"}) EXPECT_FALSE(senseVoicePrecisionFromString(bad)) << bad;
}

TEST(SenseVoiceCollapseTest, BlanksSplitRepeats) {
    using Ids = std::vector<std::int64_t>;
    EXPECT_EQ(SenseVoiceManager::collapse({0, 5, 5, 0, 5, 7, 7}), (Ids{5, 5, 7}));
    EXPECT_EQ(SenseVoiceManager::collapse({3, 3, 3}), (Ids{3}));
    EXPECT_EQ(SenseVoiceManager::collapse({0, 0, 0}), (Ids{}));
}

TEST(SenseVoiceModelsTest, PresenceGoesByPrecisionAndLeftovers) {
    TempFolder tmp;
    writeTinySenseVoiceModelSet(tmp.path(), "int8");
    EXPECT_TRUE(SenseVoiceModels::modelsExist(tmp.path(), SenseVoiceEncoderPrecision::int8));
    EXPECT_FALSE(SenseVoiceModels::modelsExist(tmp.path(), SenseVoiceEncoderPrecision::fp16));
    writeFile(tmp / "unrelated.txt", "x");
    EXPECT_TRUE(SenseVoiceModels::modelsExist(tmp.path(), SenseVoiceEncoderPrecision::int8));
    // A download that stopped half way leaves a ".partial" file: the set counts as absent.
    writeFile(tmp / "SenseVoiceSmall_int8.mlmodelc" / "model.onnx.partial", "");
    EXPECT_FALSE(SenseVoiceModels::modelsExist(tmp.path(), SenseVoiceEncoderPrecision::int8));
    fs::remove(tmp / "SenseVoiceSmall_int8.mlmodelc" / "model.onnx.partial");
    fs::remove(tmp / "vocab.json");
    EXPECT_FALSE(SenseVoiceModels::modelsExist(tmp.path(), SenseVoiceEncoderPrecision::int8));

    EXPECT_EQ(failure([&] { SenseVoiceModels::load(tmp.path(), SenseVoiceEncoderPrecision::fp16); }),
              "ASR processing failed: SenseVoice model not found: SenseVoiceSmall");
}

TEST(SenseVoiceModelsTest, ComputeUnitsByPrecision) {
    for (const auto& [precision, units] : {std::pair{"fp32", ComputeUnits::all}, std::pair{"int8", ComputeUnits::cpuAndNeuralEngine},
                                           std::pair{"fp16", ComputeUnits::cpuAndNeuralEngine}}) {
        TempFolder tmp;
        writeTinySenseVoiceModelSet(tmp.path(), precision);
        const auto models = SenseVoiceModels::load(tmp.path(), *senseVoicePrecisionFromString(precision));
        EXPECT_EQ(models.preprocessor->configuration().computeUnits, ComputeUnits::cpuOnly) << precision;
        EXPECT_EQ(models.encoder->configuration().computeUnits, units) << precision;
    }
}

class SenseVoiceManagerTest : public ::testing::Test {
protected:
    SenseVoiceManagerTest() { writeTinySenseVoiceModelSet(tmp.path(), "fp16"); }
    SenseVoiceManager manager(std::int32_t language = 3, std::int32_t textNorm = 14) const {
        return SenseVoiceManager(SenseVoiceModels::load(tmp.path(), SenseVoiceEncoderPrecision::fp16), language, textNorm);
    }
    TempFolder tmp;
};

TEST_F(SenseVoiceManagerTest, GreedyCtcWithTheQueryFramesFirstAndTagsRemoved) {
    const auto m = manager();
    // Query frames say language 3 and text normalisation 14; then "he he llo <|HAPPY|> world".
    EXPECT_EQ(m.transcribe(framesOfIds({0, 5, 5, 0, 5, 6, 6, 7, 99, 8})), "[3][14] he hello world");
    // A stretch with another "|" inside is no tag and stays.
    EXPECT_EQ(m.transcribe(framesOfIds({8, 9})), "[3][14] world<|a|b|>");
    // Line breaks at the end survive the trims.
    EXPECT_EQ(m.transcribe(framesOfIds({8, 10})), "[3][14] world\n");
    // Samples that are not finite numbers are heard as silence.
    const auto [lying, silent] = ostrel::testing::withNonFiniteSamples(framesOfIds({5, 6, 0, 8}));
    EXPECT_EQ(m.transcribe(lying), m.transcribe(silent));
}

TEST_F(SenseVoiceManagerTest, HalfPrecisionLogitsGiveTheSameText) {
    TempFolder half;
    writeTinySenseVoiceModelSet(half.path(), "fp16", true);
    const SenseVoiceManager m(SenseVoiceModels::load(half.path(), SenseVoiceEncoderPrecision::fp16), 3, 14);
    EXPECT_EQ(m.transcribe(framesOfIds({5, 6, 0, 8})), "[3][14] hello world");
}

TEST_F(SenseVoiceManagerTest, FramesBeyond1800AreCutWithAWarning) {
    platform::SystemLog::shared().setEcho([](const std::string&) {});
    platform::SystemLog::shared().clear();
    const auto m = manager();
    std::vector<int> ids(1801, 0);
    ids[1799] = 5;  // the last frame kept
    ids[1800] = 8;  // dropped
    EXPECT_EQ(m.transcribe(framesOfIds(ids)), "[3][14] he");
    std::vector<std::string> warnings;
    for (const auto& e : platform::SystemLog::shared().entries())
        if (e.category == "SenseVoiceManager") warnings.push_back(e.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Audio exceeds max length; truncating 1801 \u2192 1800 frames"}));
    platform::SystemLog::shared().setEcho(nullptr);
}

TEST_F(SenseVoiceManagerTest, ExactlyEighteenHundredFramesAreKeptWithoutAWarning) {
    platform::SystemLog::shared().setEcho([](const std::string&) {});
    platform::SystemLog::shared().clear();
    const auto m = manager();
    std::vector<int> ids(1800, 0);
    ids[1799] = 8;  // the last frame there is
    EXPECT_EQ(m.transcribe(framesOfIds(ids)), "[3][14] world");
    for (const auto& e : platform::SystemLog::shared().entries())
        EXPECT_NE(e.category, "SenseVoiceManager") << e.message;
    platform::SystemLog::shared().setEcho(nullptr);
}

TEST_F(SenseVoiceManagerTest, OutputFramesPastTheSpeechAndQueryFramesAreNotDecoded) {
    // The encoder pads the take to its 128-frame bucket and says id 11 for every frame past the
    // speech; here id 11 is a word, so reading one padded frame would put it in the text.
    auto vocabulary = nlohmann::json::object();
    for (const auto& [id, piece] : tinySenseVoiceVocabulary()) vocabulary[std::to_string(id)] = piece;
    vocabulary["11"] = "\u2581padding";
    std::ofstream(tmp.path() / "vocab.json") << vocabulary.dump();
    EXPECT_EQ(manager().transcribe(framesOfIds({5, 6, 0, 8})), "[3][14] hello world");
}

namespace {
class SenseVoiceDownloadTest : public HubFixture {};
}  // namespace

TEST_F(SenseVoiceDownloadTest, LoadSendsTheDefaultLanguageAndTextNormalisation) {
    publishTinySenseVoiceModelSet(hub, "int8");
    const auto m = SenseVoiceManager::load(SenseVoiceEncoderPrecision::int8);
    EXPECT_EQ(m.language(), 0);
    EXPECT_EQ(m.textNorm(), 15);
    EXPECT_EQ(m.transcribe(framesOfIds({8})), "[0][15] world");
    const fs::path expected = platform::dataHome() / "Ostrel" / "Models" / "sensevoice-small";
    EXPECT_TRUE(SenseVoiceModels::modelsExist(expected, SenseVoiceEncoderPrecision::int8));

    // Complete: no network. Forced: fetched again.
    hub.clearRequests();
    EXPECT_EQ(SenseVoiceModels::download(SenseVoiceEncoderPrecision::int8), expected);
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(loggedContains("SenseVoiceModels", "SenseVoice models already present at: " + expected.string()));
    EXPECT_EQ(SenseVoiceModels::download(SenseVoiceEncoderPrecision::int8, true), expected);
    EXPECT_EQ(hub.countRequests("model.onnx"), 2);
}
