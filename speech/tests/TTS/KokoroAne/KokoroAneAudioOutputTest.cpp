// A tail stage whose audio is no sound: refused naming the model, never written as a WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/Pipeline/KokoroAneSynthesizer.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"

using namespace ostrel;
namespace kokoro = ostrel::testing::kokoro;
namespace ml = platform::ml;
using ml::testing::OnnxModelBuilder;
using ml::testing::TempFolder;
using ml::testing::TensorType;

namespace {

class KokoroTailStageFolder : public KokoroAneStageModels {
public:
    explicit KokoroTailStageFolder(const std::filesystem::path& dir) {
        for (auto s : kokoro_ane_stage::allCases) models_[s] = ml::Model::load(dir / kokoro_ane_stage::bundleName(s));
    }
    std::shared_ptr<ml::Model> model(KokoroAneStage stage) const override { return models_.at(stage); }

private:
    std::map<KokoroAneStage, std::shared_ptr<ml::Model>> models_;
};

std::string tailRefusal(const std::filesystem::path& dir) {
    const KokoroTailStageFolder models(dir);
    const std::vector<float> style(128, 0.25f);
    const std::vector<std::int32_t> ids{0, kokoro::idOf("a"), kokoro::idOf("b"), 0};
    try {
        const auto r = KokoroAneSynthesizer::synthesize(ids, style, style, 1.0f, models);
        ADD_FAILURE() << "synthesised " << r.samples.size() << " samples";
    } catch (const SynthesisOutputError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(KokoroAneAudioOutput, NonFiniteEmptyOrIntegerAudioIsRefusedNamingTheModel) {
    TempFolder dir;
    kokoro::writeStageBundles(dir.path(), kokoro::uniformDurations(2.0f));
    const auto tail = dir.path() / "KokoroTail_v2.mlmodelc";
    const std::string advice = "; the model files are damaged or of another version. Download the model again.";

    // log(-|x|): NaN, or -inf where x_pre is 0.
    OnnxModelBuilder()
        .input("x_pre", TensorType::float32, {1, -1})
        .node("Abs", {"x_pre"}, {"magnitude"})
        .node("Neg", {"magnitude"}, {"negative"})
        .node("Log", {"negative"}, {"audio"})
        .output("audio", TensorType::float32, {1, -1})
        .saveModelFolder(tail);
    const std::string nan = tailRefusal(dir.path());
    EXPECT_EQ(nan.rfind("The model KokoroAne tail returned ", 0), 0u) << nan;
    EXPECT_NE(nan.find(" audio samples that are not finite numbers" + advice), std::string::npos) << nan;

    OnnxModelBuilder()
        .input("x_pre", TensorType::float32, {1, -1})
        .constantInt64("starts", {1}, {0})
        .constantInt64("ends", {1}, {0})
        .constantInt64("axes", {1}, {1})
        .node("Slice", {"x_pre", "starts", "ends", "axes"}, {"audio"})
        .output("audio", TensorType::float32, {1, -1})
        .saveModelFolder(tail);
    EXPECT_EQ(tailRefusal(dir.path()), "The model KokoroAne tail returned no audio" + advice);

    OnnxModelBuilder()
        .input("x_pre", TensorType::float32, {1, -1})
        .node("Cast", {"x_pre"}, {"audio"}, {{"to", std::int64_t(6)}})
        .output("audio", TensorType::int32, {1, -1})
        .saveModelFolder(tail);
    EXPECT_EQ(tailRefusal(dir.path()),
              "The model KokoroAne tail returned its output \"audio\" as int32 values, not audio samples" + advice);
}

TEST(SynthesizedAudio, SamplesMustBeThereAndFinite) {
    EXPECT_NO_THROW(SynthesizedAudio::checkSamples("m", {0.0f, -1.0f, 1.0f}));
    EXPECT_THROW(SynthesizedAudio::checkSamples("m", {}), SynthesisOutputError);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        try {
            SynthesizedAudio::checkSamples("m", {0.5f, bad, 0.25f, bad});
            ADD_FAILURE() << bad;
        } catch (const SynthesisOutputError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The model m returned 2 of 4 audio samples that are not finite", 0), 0u)
                << e.what();
        }
    }
}

TEST(SynthesizedAudio, FloatOutputsOfEveryWidthAreSamplesAndIntegersAreNot) {
    for (const auto type : {ml::MultiArrayDataType::float16, ml::MultiArrayDataType::float32,
                            ml::MultiArrayDataType::float64})
        EXPECT_NO_THROW(SynthesizedAudio::checkFloatOutput("m", "wav", *ml::MultiArray::make({1, 4}, type)))
            << ml::toString(type);
    try {
        SynthesizedAudio::checkFloatOutput("m", "wav", *ml::MultiArray::make({1, 4}, ml::MultiArrayDataType::int32));
        ADD_FAILURE() << "int32 taken";
    } catch (const SynthesisOutputError& e) {
        EXPECT_STREQ(e.what(), "The model m returned its output \"wav\" as int32 values, not audio samples; the model "
                               "files are damaged or of another version. Download the model again.");
    }
}
