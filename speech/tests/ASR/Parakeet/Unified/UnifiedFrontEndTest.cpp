#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "speech/ASR/Parakeet/Unified/UnifiedConfig.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedEncoderPrecision.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedFeatureProviders.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedMelExtractor.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedModelSupport.hpp"
#include "speech/ModelNames.hpp"

using namespace ostrel;

namespace {

std::vector<float> tone(std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.4f * std::sin(0.07f * static_cast<float>(i)) + 0.1f * std::sin(0.9f * i);
    return out;
}

// Every value of mel frame t, over all bins.
std::vector<float> frameValues(const platform::ml::MultiArray& mel, std::int64_t t) {
    const auto bins = mel.shape()[1], frames = mel.shape()[2];
    std::vector<float> out;
    for (std::int64_t m = 0; m < bins; ++m) out.push_back(mel.dataAs<float>()[m * frames + t]);
    return out;
}

bool allZero(const std::vector<float>& v) {
    for (const float x : v)
        if (x != 0.0f) return false;
    return true;
}

}  // namespace

TEST(UnifiedConfigTest, DerivedSizesOfTheCatalogueContexts) {
    struct Case {
        std::int64_t chunk, right, latency, window, melFrames;
        const char* suffix;
    };
    for (const Case c : {Case{13, 13, 2080, 122880, 769, "70_13_13"}, Case{7, 7, 1120, 107520, 673, "70_7_7"},
                         Case{7, 1, 640, 99840, 625, "70_7_1"}, Case{2, 2, 320, 94720, 593, "70_2_2"}}) {
        const auto config = UnifiedConfig::standard(70, c.chunk, c.right);
        EXPECT_EQ(config.latencyMs(), c.latency) << c.suffix;
        EXPECT_EQ(config.windowSamples(), c.window) << c.suffix;
        EXPECT_EQ(config.contextSuffix(), c.suffix);
        EXPECT_EQ(config.chunkSamples(), c.chunk * 1280);
        EXPECT_EQ(config.rightSamples(), c.right * 1280);
        EXPECT_EQ(UnifiedMelExtractor::make(128, config.windowSamples()).totalFrames, c.melFrames) << c.suffix;
    }
    EXPECT_EQ(UnifiedMelExtractor::make(128, 240000).totalFrames, 1501);
    const auto c = UnifiedConfig::standard(70, 13, 13);
    EXPECT_EQ(c, UnifiedConfig(70, 13, 13, 16000, 1280, 128, 2, 640, 1024, 10));
}

TEST(UnifiedConfigTest, PrecisionsAndTheirEncoderFiles) {
    EXPECT_EQ(unifiedEncoderPrecision::allCases(),
              (std::vector<UnifiedEncoderPrecision>{UnifiedEncoderPrecision::int8, UnifiedEncoderPrecision::fp16}));
    EXPECT_EQ(unifiedEncoderPrecision::fromRawValue("int8"), UnifiedEncoderPrecision::int8);
    EXPECT_EQ(unifiedEncoderPrecision::fromRawValue("fp16"), UnifiedEncoderPrecision::fp16);
    for (const char* bad : {"INT8", "Fp16", "int8 ", "", "int4"})
        EXPECT_FALSE(unifiedEncoderPrecision::fromRawValue(bad).has_value()) << bad;
    EXPECT_EQ(unifiedEncoderPrecision::rawValue(UnifiedEncoderPrecision::fp16), "fp16");
    namespace names = ModelNames::ParakeetUnified;
    EXPECT_EQ(names::streamingEncoderFile(UnifiedEncoderPrecision::int8, "70_13_13"),
              "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc");
    EXPECT_EQ(names::streamingEncoderFile(UnifiedEncoderPrecision::fp16, "70_7_1"),
              "parakeet_unified_encoder_streaming_70_7_1.mlmodelc");
    EXPECT_EQ(names::offlineEncoderFile(UnifiedEncoderPrecision::int8), "parakeet_unified_encoder_int8.mlmodelc");
    EXPECT_EQ(names::offlineEncoderFile(UnifiedEncoderPrecision::fp16), "parakeet_unified_encoder.mlmodelc");
}

TEST(UnifiedProvidersTest, EachProviderAnswersItsOwnNames) {
    auto a = platform::ml::MultiArray::make({1}, platform::ml::MultiArrayDataType::int32);
    auto b = platform::ml::MultiArray::make({2}, platform::ml::MultiArrayDataType::int32);
    auto c = platform::ml::MultiArray::make({3}, platform::ml::MultiArrayDataType::int32);
    auto d = platform::ml::MultiArray::make({4}, platform::ml::MultiArrayDataType::int32);
    const UnifiedEncoderFeatureProvider enc(a, b);
    EXPECT_EQ(enc.featureNames(), (std::set<std::string>{"mel", "mel_length"}));
    EXPECT_EQ(enc.featureValue("mel_length")->multiArrayValue(), b);
    EXPECT_FALSE(enc.featureValue("targets").has_value());
    const UnifiedDecoderFeatureProvider dec(a, b, c, d);
    EXPECT_EQ(dec.featureNames(), (std::set<std::string>{"targets", "target_length", "h_in", "c_in"}));
    EXPECT_EQ(dec.featureValue("h_in")->multiArrayValue(), a);
    EXPECT_EQ(dec.featureValue("c_in")->multiArrayValue(), b);
    EXPECT_EQ(dec.featureValue("targets")->multiArrayValue(), c);
    EXPECT_EQ(dec.featureValue("target_length")->multiArrayValue(), d);
    const UnifiedJointDecisionFeatureProvider joint(a, b);
    EXPECT_EQ(joint.featureNames(), (std::set<std::string>{"encoder_step", "decoder_step"}));
    EXPECT_EQ(joint.featureValue("decoder_step")->multiArrayValue(), b);
}

TEST(UnifiedMelExtractorTest, ValidFramesFollowTheRealSamples) {
    const auto extractor = UnifiedMelExtractor::make(128, 122880);
    struct Case {
        std::int64_t valid, expectedFrames;
    };
    for (const Case c : {Case{0, 0}, Case{1000, 6}, Case{33280, 208}, Case{122880, 768}}) {
        std::vector<float> window(122880, 0.0f);
        const auto audio = tone(static_cast<std::size_t>(c.valid));
        std::copy(audio.begin(), audio.end(), window.begin());
        const auto [mel, length] = extractor.features(window, c.valid);
        ASSERT_EQ(mel->shape(), (std::vector<std::int64_t>{1, 128, 769}));
        EXPECT_EQ(mel->dataType(), platform::ml::MultiArrayDataType::float32);
        EXPECT_EQ(length->shape(), (std::vector<std::int64_t>{1}));
        EXPECT_EQ(length->dataAs<std::int32_t>()[0], c.expectedFrames) << c.valid;
        // Frames from the valid count on are padding: all zero. Valid frames are not.
        EXPECT_TRUE(allZero(frameValues(*mel, std::min<std::int64_t>(c.expectedFrames, 768)))) << c.valid;
        EXPECT_TRUE(allZero(frameValues(*mel, 768))) << c.valid;
        if (c.expectedFrames > 1) {
            EXPECT_FALSE(allZero(frameValues(*mel, 0))) << c.valid;
        }
    }
}

TEST(UnifiedMelExtractorTest, NormalisesEachBinOverTheValidFrames) {
    // Frame-major: 3 frames of 2 bins; 2 valid. Bin 0: 1, 3 -> mean 2, sd sqrt(2); bin 1 constant.
    std::vector<float> buffer{1, 5, 3, 5, 100, 100};
    UnifiedMelExtractor::normalizePerFeature(buffer, 2, 3, 2);
    const float scale = std::sqrt(2.0f) + 1e-5f;
    EXPECT_FLOAT_EQ(buffer[0], -1.0f / scale);
    EXPECT_FLOAT_EQ(buffer[2], 1.0f / scale);
    EXPECT_EQ(buffer[1], 0.0f) << "a constant bin normalises to 0";
    EXPECT_EQ(buffer[3], 0.0f);
    EXPECT_EQ(buffer[4], 0.0f) << "padding frames become 0";
    EXPECT_EQ(buffer[5], 0.0f);

    std::vector<float> one{7, -3, 9, 9};
    UnifiedMelExtractor::normalizePerFeature(one, 2, 2, 1);
    EXPECT_EQ(one, (std::vector<float>{0, 0, 0, 0})) << "one valid frame: divides by 1 and is its own mean";

    std::vector<float> none{7, -3};
    UnifiedMelExtractor::normalizePerFeature(none, 2, 1, 0);
    EXPECT_EQ(none, (std::vector<float>{0, 0}));
}

TEST(UnifiedMelExtractorTest, NormalisedValidFramesHaveZeroMeanPerBin) {
    const auto extractor = UnifiedMelExtractor::make(128, 94720);
    std::vector<float> window(94720, 0.0f);
    const auto audio = tone(40000);
    std::copy(audio.begin(), audio.end(), window.begin());
    const auto [mel, length] = extractor.features(window, 40000);
    const std::int64_t valid = length->dataAs<std::int32_t>()[0];
    ASSERT_EQ(valid, 250);
    for (const std::int64_t bin : {3, 60, 120}) {
        double sum = 0, squares = 0;
        for (std::int64_t t = 0; t < valid; ++t) {
            const double v = mel->dataAs<float>()[bin * 593 + t];
            sum += v;
            squares += v * v;
        }
        EXPECT_NEAR(sum / valid, 0.0, 1e-3) << bin;
        EXPECT_NEAR(squares / (valid - 1), 1.0, 1e-2) << bin;
    }
}

TEST(UnifiedModelSupportTest, AnInt8EncoderAskedForEveryUnitRunsOnTheCpuAndNeuralEngine) {
    using platform::ml::ComputeUnits;
    platform::ml::ModelConfiguration all;
    all.computeUnits = ComputeUnits::all;
    all.allowLowPrecisionAccumulationOnGPU = true;
    all.threadCount = 3;
    const auto int8 = unifiedModels::encoderConfiguration(UnifiedEncoderPrecision::int8, all);
    EXPECT_EQ(int8.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_FALSE(int8.allowLowPrecisionAccumulationOnGPU) << "a new configuration: nothing else is copied";
    EXPECT_EQ(int8.threadCount, 0);
    const auto fp16 = unifiedModels::encoderConfiguration(UnifiedEncoderPrecision::fp16, all);
    EXPECT_EQ(fp16.computeUnits, ComputeUnits::all);
    EXPECT_EQ(fp16.threadCount, 3);
    platform::ml::ModelConfiguration cpu;
    cpu.computeUnits = ComputeUnits::cpuOnly;
    EXPECT_EQ(unifiedModels::encoderConfiguration(UnifiedEncoderPrecision::int8, cpu).computeUnits, ComputeUnits::cpuOnly);
}

TEST(UnifiedModelSupportTest, PiecesAndTrimming) {
    EXPECT_EQ(unifiedModels::pieceText("\u2581he\u2581llo"), " he llo");
    EXPECT_EQ(unifiedModels::trimHorizontal(" \thello world\t "), "hello world");
    EXPECT_EQ(unifiedModels::trimHorizontal("\nhello\n"), "\nhello\n") << "line breaks stay";
    EXPECT_EQ(unifiedModels::trimHorizontal("  "), "");
}
