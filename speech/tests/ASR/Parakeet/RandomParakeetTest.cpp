#include <gtest/gtest.h>

#include <cmath>

#include "ASR/Parakeet/support/RandomParakeet.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/AsrManager.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using platform::ml::Model;

// The real layer types at a small depth: one conformer layer with a narrow feed-forward and
// subsampling, at the width the recogniser reads (1024).
testing::RandomParakeetShapes smallShapes() {
    testing::RandomParakeetShapes s;
    s.layers = 1;
    s.feedForward = 256;
    s.subsamplingChannels = 16;
    return s;
}

TEST(RandomParakeet, SetLoadsAndDecodesLikeSpeechThroughTheRecogniser) {
    platform::ml::testing::TempFolder tmp;
    const fs::path folder = tmp / "set";
    testing::writeRandomParakeetSet(folder, smallShapes());
    ASSERT_EQ(AsrModels::detectVersion(folder), AsrModelVersion::v3);
    AsrManager asr(ASRConfig::defaults(), AsrModels::loadFromFolder(folder, AsrModelVersion::v3));

    TdtDecoderState state(asr.decoderLayerCount());
    const auto window = asr.transcribe(testing::speechLikeAudio(240000), state);
    ASSERT_TRUE(window.tokenTimings);
    // A piece every few frames, as in ordinary speech: neither silence nor a token per frame.
    const auto tokens = window.tokenTimings->size();
    EXPECT_GE(tokens, 15u);
    EXPECT_LE(tokens, 90u);
    EXPECT_FALSE(window.text.empty());
    for (const auto& t : *window.tokenTimings) {
        EXPECT_GE(t.startTime, 0.0);
        EXPECT_LE(t.endTime, 15.0 + 4 * 0.08);
    }

    // Longer than one window: the long-audio path over the same set.
    TdtDecoderState longState(asr.decoderLayerCount());
    const auto longer = asr.transcribe(testing::speechLikeAudio(20 * 16000), longState);
    EXPECT_DOUBLE_EQ(longer.duration, 20.0);
    ASSERT_TRUE(longer.tokenTimings);
    EXPECT_GT(longer.tokenTimings->size(), tokens);
}

TEST(RandomParakeet, QuantisedEncoderHasTheSameInterfaceAndNearlyTheSameOutput) {
    platform::ml::testing::TempFolder tmp;
    const auto shapes = smallShapes();
    testing::writeRandomParakeetSet(tmp / "set", shapes);
    testing::writeRandomParakeetEncoder(tmp / "Int8.mlmodelc", shapes, true);
    const auto preprocessor = Model::load(tmp / "set" / "Preprocessor.mlmodelc");
    const auto exact = Model::load(tmp / "set" / "Encoder.mlmodelc");
    const auto quantised = Model::load(tmp / "Int8.mlmodelc");

    ASSERT_EQ(quantised->description().inputs.size(), exact->description().inputs.size());
    for (std::size_t i = 0; i < exact->description().inputs.size(); ++i) {
        EXPECT_EQ(quantised->description().inputs[i].name, exact->description().inputs[i].name);
        EXPECT_EQ(quantised->description().inputs[i].shape, exact->description().inputs[i].shape);
    }

    AsrManager asr(ASRConfig::defaults(), std::nullopt);
    const auto input = asr.preparePreprocessorInput(testing::speechLikeAudio(240000), 240000);
    const auto mel = preprocessor->prediction(*input);
    const auto a = exact->prediction(mel), b = quantised->prediction(mel);
    const auto x = a.featureValue("encoder")->multiArrayValue();
    const auto y = b.featureValue("encoder")->multiArrayValue();
    ASSERT_EQ(x->shape(), (std::vector<std::int64_t>{1, 1024, testing::randomParakeetEncoderFrames}));
    ASSERT_EQ(y->shape(), x->shape());
    EXPECT_EQ(b.featureValue("encoder_length")->multiArrayValue()->dataAs<std::int32_t>()[0],
              testing::randomParakeetEncoderFrames);
    double error = 0, energy = 0;
    for (std::int64_t i = 0; i < x->count(); ++i) {
        const double d = y->dataAs<float>()[i] - x->dataAs<float>()[i];
        error += d * d;
        energy += static_cast<double>(x->dataAs<float>()[i]) * x->dataAs<float>()[i];
    }
    EXPECT_LT(std::sqrt(error / energy), 0.1);
}

}  // namespace
}  // namespace ostrel
