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

// The prediction network and the joint on a pool of threads give what they give on one, for
// a take and for long audio, whose recognisers share the pool. Only the step models
// differ between the two sets: the front end is the same loaded pair.
TEST(RandomParakeet, StepModelsOnAPoolGiveWhatTheyGiveOnOneThread) {
    platform::ml::testing::TempFolder tmp;
    const fs::path folder = tmp / "set";
    testing::writeRandomParakeetSet(folder, smallShapes());
    ModelConfiguration configuration;
    configuration.threadCount = 4;
    const AsrModels pooled = AsrModels::loadFromFolder(folder, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, configuration);
    ASSERT_EQ(pooled.decoder->configuration().threadCount, 4);
    ASSERT_EQ(pooled.joint->configuration().threadCount, 4);
    // The front end's threads spin while it predicts; the step models', called once per token
    // or frame, block.
    EXPECT_TRUE(pooled.preprocessor->configuration().spinWhilePredicting);
    EXPECT_TRUE(pooled.encoder->configuration().spinWhilePredicting);
    EXPECT_FALSE(pooled.decoder->configuration().spinWhilePredicting);
    EXPECT_FALSE(pooled.joint->configuration().spinWhilePredicting);
    AsrModels single = pooled;
    ModelConfiguration one = pooled.decoder->configuration();
    one.threadCount = 1;
    single.decoder = Model::load(folder / asrModelVersion::decoderFile(AsrModelVersion::v3), one);
    single.joint = Model::load(folder / asrModelVersion::jointFile(AsrModelVersion::v3), one);
    AsrManager onPool(ASRConfig::defaults(), pooled), onOne(ASRConfig::defaults(), single);
    for (const std::size_t samples : {std::size_t{5 * 16000}, std::size_t{20 * 16000}}) {
        SCOPED_TRACE(samples);
        const auto audio = testing::speechLikeAudio(samples);
        TdtDecoderState a(onPool.decoderLayerCount()), b(onOne.decoderLayerCount());
        const auto x = onPool.transcribe(audio, a);
        const auto y = onOne.transcribe(audio, b);
        ASSERT_TRUE(x.tokenTimings);
        ASSERT_TRUE(y.tokenTimings);
        ASSERT_GE(x.tokenTimings->size(), samples / 16000);
        ASSERT_EQ(x.tokenTimings->size(), y.tokenTimings->size());
        for (std::size_t i = 0; i < x.tokenTimings->size(); ++i) {
            SCOPED_TRACE(i);
            const auto &p = (*x.tokenTimings)[i], &q = (*y.tokenTimings)[i];
            EXPECT_EQ(p.tokenId, q.tokenId);
            EXPECT_EQ(p.startTime, q.startTime);
            EXPECT_EQ(p.endTime, q.endTime);
            EXPECT_EQ(p.confidence, q.confidence);
        }
        EXPECT_EQ(x.text, y.text);
        EXPECT_EQ(x.confidence, y.confidence);
        // The decoder's state after the take: the same hidden and cell values.
        if (samples == 5 * 16000) {
            ASSERT_EQ(a.hiddenState->count(), b.hiddenState->count());
            for (std::int64_t k = 0; k < a.hiddenState->count(); ++k) {
                ASSERT_EQ(a.hiddenState->dataAs<float>()[k], b.hiddenState->dataAs<float>()[k]) << k;
                ASSERT_EQ(a.cellState->dataAs<float>()[k], b.cellState->dataAs<float>()[k]) << k;
            }
        }
    }
}

}  // namespace
}  // namespace ostrel
