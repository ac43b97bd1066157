#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/Error.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneArrays.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneSynthesizer.hpp"

using namespace ostrel;
namespace kokoro = ostrel::testing::kokoro;
namespace ml = platform::ml;
using ml::testing::OnnxModelBuilder;
using ml::testing::TempFolder;
using ml::testing::TensorType;

namespace {

// The stage models of a folder, counting every look-up; stages left out are not loaded.
class FolderModels : public KokoroAneStageModels {
public:
    FolderModels(const std::filesystem::path& dir, std::set<KokoroAneStage> leaveOut = {}) {
        for (auto s : kokoro_ane_stage::allCases)
            if (!leaveOut.count(s)) models_[s] = ml::Model::load(dir / kokoro_ane_stage::bundleName(s));
    }
    std::shared_ptr<ml::Model> model(KokoroAneStage stage) const override {
        ++lookups;
        const auto it = models_.find(stage);
        if (it == models_.end()) throw KokoroAneError::modelNotLoaded(kokoro_ane_stage::bundleName(stage));
        return it->second;
    }
    mutable std::atomic<int> lookups{0};

private:
    std::map<KokoroAneStage, std::shared_ptr<ml::Model>> models_;
};

const std::vector<float> kStyle(128, 0.25f);
const std::vector<float> kTimbre(128, 2.5f);

class KokoroAneSynthesizerTest : public ::testing::Test {
protected:
    void write(const std::vector<float>& table) { kokoro::writeStageBundles(dir.path(), table); }
    std::vector<std::int32_t> ids(const std::string& phonemes) {
        std::vector<std::int32_t> out{0};
        for (char c : phonemes) out.push_back(kokoro::idOf(std::string(1, c)));
        out.push_back(0);
        return out;
    }
    KokoroAneError chainError(const FolderModels& models, const std::vector<std::int32_t>& input) {
        try {
            KokoroAneSynthesizer::synthesize(input, kStyle, kStyle, 1.0f, models);
        } catch (const KokoroAneError& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return KokoroAneError::downloadFailed("none");
    }
    TempFolder dir;
};

}  // namespace

TEST_F(KokoroAneSynthesizerTest, SevenStagesTurnIdsIntoSamplesWhoseLengthFollowsTheSummedDurations) {
    auto table = kokoro::uniformDurations(3.0f);
    table[kokoro::idOf("b")] = 2.4f;  // rounds to 2
    write(table);
    const FolderModels models(dir.path());
    const auto input = ids("abc");
    const auto r = KokoroAneSynthesizer::synthesize(input, kStyle, kTimbre, 1.0f, models);
    EXPECT_EQ(r.predictedDurations, (std::vector<std::int32_t>{1, 3, 2, 3, 1}));
    EXPECT_EQ(r.acousticFrames, 10);
    EXPECT_EQ(r.samples.size(), 10u * kokoro::samplesPerFrame);
    EXPECT_EQ(r.sampleRate, 24000);
    EXPECT_EQ(r.encoderTokens, 5);
    EXPECT_EQ(r.inputIds, input);
    EXPECT_EQ(models.lookups, 7);
    // Every stage's output came through: the styles, the ids, d and t_en, F0 and N, the noise
    // sources, each into the input that reads it.
    const double xPre = kokoro::expectedVocoderOutput(input, kStyle, kTimbre);
    for (int i : {1, 37, 599, 600 + 150, 9 * 600 + 450})
        EXPECT_NEAR(r.samples[static_cast<std::size_t>(i)], xPre * kokoro::tailWave(i % kokoro::samplesPerFrame), 0.05)
            << i;
    EXPECT_GE(r.timings.albert, 0);
    EXPECT_DOUBLE_EQ(r.timings.totalMs(), r.timings.albert + r.timings.postAlbert + r.timings.alignment +
                                              r.timings.prosody + r.timings.noise + r.timings.vocoder +
                                              r.timings.tail);

    const auto fast = KokoroAneSynthesizer::synthesize(ids("ac"), kStyle, kStyle, 3.0f, models);
    EXPECT_EQ(fast.predictedDurations, (std::vector<std::int32_t>{1, 1, 1, 1})) << "speed divides the durations";
}

TEST(KokoroAneDurationsTest, RoundingTableAndNonFiniteValues) {
    struct Row {
        std::vector<float> raw;
        std::vector<std::int32_t> durations;
    };
    for (const Row& r : {Row{{0.2f, 1.5f, 2.5f, -3.0f, 4999.6f}, {1, 2, 3, 1, 2000}},
                         Row{{0.5f, 1.49f, 2000.4f, 2000.5f, -2.5f}, {1, 1, 2000, 2000, 1}}, Row{{}, {}}})
        EXPECT_EQ(KokoroAneSynthesizer::predictedDurations(r.raw), r.durations);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        try {
            KokoroAneSynthesizer::predictedDurations({1.0f, bad, 2.0f});
            ADD_FAILURE() << "a non-finite duration must fail";
        } catch (const KokoroAneError& e) {
            EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::nonFiniteModelOutput);
            EXPECT_NE(std::string(e.what()).find("'postAlbert' returned non-finite values in 'duration'"),
                      std::string::npos);
        }
    }
}

TEST_F(KokoroAneSynthesizerTest, AFrameSumOfExactly2000PassesAndOneMoreFails) {
    auto table = kokoro::uniformDurations(1.0f);
    table[kokoro::idOf("a")] = 1998.0f;
    table[kokoro::idOf("b")] = 1999.0f;
    write(table);
    const FolderModels models(dir.path());
    EXPECT_EQ(KokoroAneSynthesizer::synthesize(ids("a"), kStyle, kStyle, 1.0f, models).acousticFrames, 2000);
    models.lookups = 0;
    const auto e = chainError(models, ids("b"));
    EXPECT_EQ(std::string(e.what()), "KokoroAne PostAlbert produced T_a=2001 frames > MAX_FRAMES=2000. Chunk the input.");
    EXPECT_EQ(models.lookups, 2) << "the chain stops after the duration stage";
}

TEST_F(KokoroAneSynthesizerTest, ANonFiniteDurationFromTheModelFails) {
    auto table = kokoro::uniformDurations(2.0f);
    table[kokoro::idOf("n")] = std::numeric_limits<float>::quiet_NaN();
    write(table);
    const FolderModels models(dir.path());
    EXPECT_EQ(chainError(models, ids("ana")).errorCase(), KokoroAneErrorCase::nonFiniteModelOutput);
}

TEST_F(KokoroAneSynthesizerTest, CancelledBeforeTheCallMakesNoPrediction) {
    write(kokoro::uniformDurations(2.0f));
    const FolderModels models(dir.path());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(KokoroAneSynthesizer::synthesize(ids("a"), kStyle, kStyle, 1.0f, models, stop.get_token()),
                 platform::Cancelled);
    EXPECT_EQ(models.lookups, 0);
}

TEST_F(KokoroAneSynthesizerTest, AMissingTailFailsAfterTheSixEarlierStagesRan) {
    write(kokoro::uniformDurations(2.0f));
    const FolderModels models(dir.path(), {KokoroAneStage::tail});
    const auto e = chainError(models, ids("ab"));
    EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::modelNotLoaded);
    EXPECT_EQ(e.detail(), "KokoroTail_v2.mlmodelc");
    EXPECT_EQ(models.lookups, 7);
}

TEST_F(KokoroAneSynthesizerTest, StyleVectorsOfTheWrongLengthFailBeforeAnyModelIsAsked) {
    write(kokoro::uniformDurations(2.0f));
    const FolderModels models(dir.path());
    try {
        KokoroAneSynthesizer::synthesize(ids("a"), std::vector<float>(127), kStyle, 1.0f, models);
        FAIL();
    } catch (const KokoroAneError& e) {
        EXPECT_STREQ(e.what(), "KokoroAne voice pack is invalid: style_s must be length 128, got 127");
    }
    try {
        KokoroAneSynthesizer::synthesize(ids("a"), kStyle, std::vector<float>(129), 1.0f, models);
        FAIL();
    } catch (const KokoroAneError& e) {
        EXPECT_STREQ(e.what(), "KokoroAne voice pack is invalid: style_timbre must be length 128, got 129");
    }
    EXPECT_EQ(models.lookups, 0);
}

TEST_F(KokoroAneSynthesizerTest, AFailedPredictionAndAMissingOutputNameTheirStage) {
    write(kokoro::uniformDurations(2.0f));
    // A prosody stage that wants integers (16-bit floats feed 32-bit inputs, not these) and one
    // whose outputs have other names.
    OnnxModelBuilder()
        .input("en", TensorType::int32, {1, -1})
        .input("style_s", TensorType::float16, {1, 128})
        .node("Cast", {"en"}, {"F0"}, {{"to", std::int64_t{1}}})
        .node("Cast", {"en"}, {"N"}, {{"to", std::int64_t{1}}})
        .output("F0", TensorType::float32, {1, -1})
        .output("N", TensorType::float32, {1, -1})
        .saveModelFolder(dir / "KokoroProsody.mlmodelc");
    {
        const FolderModels models(dir.path());
        const auto e = chainError(models, ids("a"));
        EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::predictionFailed);
        EXPECT_EQ(std::string(e.what()).rfind("KokoroAne stage 'prosody' failed: ", 0), 0u) << e.what();
    }
    OnnxModelBuilder()
        .input("en", TensorType::float16, {1, -1})
        .input("style_s", TensorType::float16, {1, 128})
        .node("Identity", {"en"}, {"pitch"})
        .node("Identity", {"en"}, {"N"})
        .output("pitch", TensorType::float16, {1, -1})
        .output("N", TensorType::float16, {1, -1})
        .saveModelFolder(dir / "KokoroProsody.mlmodelc");
    const FolderModels models(dir.path());
    EXPECT_STREQ(chainError(models, ids("a")).what(),
                 "KokoroAne stage 'prosody' returned unexpected shape (expected MLMultiArray for 'F0', got nil).");
}

TEST(KokoroAneArraysTest, ContiguityIgnoresUnitDimensionsAndPaddedArraysAreCopiedElementByElement) {
    std::vector<float> padded(32, -1.0f);
    for (int i = 0; i < 5; ++i) padded[i] = static_cast<float>(i);
    const ml::MultiArray unit(padded.data(), {1, 1, 5}, ml::MultiArrayDataType::float32, {10, 10, 1});
    EXPECT_TRUE(KokoroAneArrays::isContiguous(unit));
    for (int i = 0; i < 5; ++i) padded[8 + i] = static_cast<float>(10 + i);
    const ml::MultiArray strided(padded.data(), {1, 2, 5}, ml::MultiArrayDataType::float32, {16, 8, 1});
    EXPECT_FALSE(KokoroAneArrays::isContiguous(strided));
    const auto half = KokoroAneArrays::float16Array({1, 2, 5}, strided);
    EXPECT_EQ(half->dataType(), ml::MultiArrayDataType::float16);
    EXPECT_EQ(KokoroAneArrays::readFloats(*half),
              (std::vector<float>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
    EXPECT_EQ(KokoroAneArrays::readFloats(strided), KokoroAneArrays::readFloats(*half));
    const auto back = KokoroAneArrays::float32Array({10}, *half);
    EXPECT_EQ(KokoroAneArrays::readFloats(*back), KokoroAneArrays::readFloats(*half));
    EXPECT_TRUE(KokoroAneArrays::readFloats(*KokoroAneArrays::float32Array({0}, std::vector<float>{})).empty());
    const auto ints = KokoroAneArrays::int32Array({3}, {7, -2, 9});
    EXPECT_EQ(KokoroAneArrays::readFloats(*ints), (std::vector<float>{7, -2, 9}));
    // A dense array of another element type is converted value by value.
    const auto asFloat = KokoroAneArrays::float32Array({1, 3}, *ints);
    EXPECT_EQ(asFloat->dataType(), ml::MultiArrayDataType::float32);
    EXPECT_EQ(KokoroAneArrays::readFloats(*asFloat), (std::vector<float>{7, -2, 9}));
    const auto asHalf = KokoroAneArrays::float16Array({3}, *ints);
    EXPECT_EQ(asHalf->dataType(), ml::MultiArrayDataType::float16);
    EXPECT_EQ(KokoroAneArrays::readFloats(*asHalf), (std::vector<float>{7, -2, 9}));
}
