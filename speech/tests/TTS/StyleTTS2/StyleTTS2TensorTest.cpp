#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ml/Float16.hpp"
#include "platform/ml/MultiArray.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Constants.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2GlueOps.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Noise.hpp"

namespace ostrel {
namespace {

namespace ml = platform::ml;
namespace G = StyleTTS2GlueOps;

// The logit whose sigmoid is p.
float logit(float p) { return std::log(p / (1.0f - p)); }

TEST(StyleTTS2GlueOpsTest, DurationsRoundHalfAwayFromZeroAndLastAtLeastOneFrame) {
    // Sigmoid sums 0.2, 1.5, 2.49 and 7.5 over sixteen classes: a logit of 0 adds exactly 0.5,
    // one of -100 adds 0.
    const std::vector<std::vector<float>> rows{
        {logit(0.2f)}, {0, 0, 0}, {0, 0, 0, 0, logit(0.49f)}, std::vector<float>(15, 0.0f)};
    auto logits = ml::MultiArray::make({1, 4, 16}, ml::MultiArrayDataType::float32);
    logits->fill(-100.0);
    for (int i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < rows[std::size_t(i)].size(); ++j)
            logits->setValue({0, i, std::int64_t(j)}, rows[std::size_t(i)][j]);
    EXPECT_EQ(G::roundDurations(*logits), (std::vector<int>{1, 2, 2, 8}));

    auto noClasses = ml::MultiArray::make({1, 2, 0}, ml::MultiArrayDataType::float32);
    EXPECT_EQ(G::roundDurations(*noClasses), (std::vector<int>{1, 1}));
    try {
        G::roundDurations(*ml::MultiArray::make({12, 50}, ml::MultiArrayDataType::float32));
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_STREQ(e.what(), "StyleTTS2 duration_logits tensor shape mismatch: expected [1, T, C], got [12, 50]");
    }
}

TEST(StyleTTS2GlueOpsTest, AlignmentShiftTransposeAndProduct) {
    const auto a = G::buildAlignmentMatrix({2, 0, 3});
    EXPECT_EQ(a.totalFrames, 5);
    EXPECT_EQ(a.matrix, (std::vector<float>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_THROW(G::buildAlignmentMatrix({1, -1}), std::invalid_argument);

    EXPECT_EQ(G::hifiganShift({1, 2, 3, 4}, 1, 4), (std::vector<float>{1, 1, 2, 3}));
    EXPECT_TRUE(G::hifiganShift({}, 0, 4).empty());
    EXPECT_EQ(G::transposeLast2D({1, 2, 3, 4, 5, 6}, 2, 3), (std::vector<float>{1, 4, 2, 5, 3, 6}));

    // Two channels over three tokens, spread over the frames of durations [2, 0, 3].
    const std::vector<float> features{1, 2, 3, 10, 20, 30};
    EXPECT_EQ(G::matmulAligned(features, 2, 3, a.matrix, 5),
              (std::vector<float>{1, 1, 3, 3, 3, 10, 10, 30, 30, 30}));
    EXPECT_THROW(G::matmulAligned(features, 2, 2, a.matrix, 5), std::invalid_argument);
}

TEST(StyleTTS2GlueOpsTest, StyleBlendTakesHalvesFromEachSide) {
    std::vector<float> pred(256), ref(256);
    for (int i = 0; i < 256; ++i) {
        pred[static_cast<std::size_t>(i)] = static_cast<float>(i);
        ref[static_cast<std::size_t>(i)] = -1.0f;
    }
    const auto b = G::blendStyle(pred, ref, 0.25f, 1.0f);
    ASSERT_EQ(b.ref128.size(), 128u);
    EXPECT_FLOAT_EQ(b.ref128[4], 0.25f * 4 + 0.75f * -1.0f);
    EXPECT_EQ(b.s128[0], 128.0f);
    EXPECT_EQ(b.s128[127], 255.0f);
    EXPECT_THROW(G::blendStyle(std::vector<float>(255), ref, 0, 0), std::invalid_argument);
}

TEST(StyleTTS2MultiArrayTest, MakeAndExtract) {
    const auto f = StyleTTS2MultiArray::makeFloat32({1, 2, 3, 4, 5, 6}, {1, 2, 3});
    EXPECT_EQ(f->dataType(), ml::MultiArrayDataType::float32);
    EXPECT_EQ(StyleTTS2MultiArray::shape(*f), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(f->dataAs<float>(), f->dataAs<float>() + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    const auto i = StyleTTS2MultiArray::makeInt32({5, 0, 0}, {1, 3});
    EXPECT_EQ(i->dataType(), ml::MultiArrayDataType::int32);
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*i), (std::vector<float>{5, 0, 0}));
    EXPECT_THROW(StyleTTS2MultiArray::makeFloat32({1, 2}, {3}), std::invalid_argument);

    auto half = ml::MultiArray::make({2}, ml::MultiArrayDataType::float16);
    half->setValue(0, 0.5);
    half->setValue(1, -2.0);
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*half), (std::vector<float>{0.5f, -2.0f}));
    auto wide = ml::MultiArray::make({1}, ml::MultiArrayDataType::float64);
    wide->setValue(0, 0.1);
    EXPECT_EQ(StyleTTS2MultiArray::extractFloats(*wide), (std::vector<float>{0.1f}));
}

TEST(StyleTTS2NoiseTest, FirstDrawsMatchTheReferenceStreams) {
    const std::vector<std::pair<std::uint64_t, std::vector<double>>> streams{
        {1, {-0.028250, -0.227920, 0.103091, -0.506204}},
        {42, {0.414720, -0.891886, 1.729593, 0.545620}},
    };
    for (const auto& [seed, expected] : streams) {
        StyleTTS2NoiseSource source(seed);
        for (double e : expected) EXPECT_NEAR(source.nextGaussian(), e, 5e-7) << "seed " << seed;
    }
}

TEST(StyleTTS2NoiseTest, AZeroUniformIsTakenAsTheSmallestNormalDouble) {
    // The mixer sends 0 to 0, so the state 2^64 - golden ratio makes the first uniform 0: it is
    // read as 2^-1022, giving r = sqrt(1416.7928370645282); the second uniform is 0.8833108...
    StyleTTS2NoiseSource source(0x61C8864680B583EBull);
    EXPECT_NEAR(source.nextGaussian(), 27.968636, 5e-6);
}

TEST(StyleTTS2NoiseTest, StreamsAreRepeatableAndAdvanceByTwoStepsPerDraw) {
    StyleTTS2NoiseSource zero(0), replacement(0xDEADBEEFCAFEBABEull);
    EXPECT_EQ(zero.nextGaussianArray(16), replacement.nextGaussianArray(16));

    StyleTTS2NoiseSource a(7), b(7);
    const auto three = a.nextGaussianArray(3);
    std::vector<float> singles;
    for (int k = 0; k < 3; ++k) singles.push_back(b.nextGaussian());
    EXPECT_EQ(three, singles);
    EXPECT_EQ(a.state, b.state);
    EXPECT_TRUE(a.nextGaussianArray(0).empty());

    StyleTTS2NoiseSource c(5);
    c.nextGaussianArray(1280);
    EXPECT_EQ(c.state, 5ull + 2560ull * 0x9E3779B97F4A7C15ull);
    EXPECT_THROW(c.nextGaussianArray(-1), std::invalid_argument);
}

TEST(StyleTTS2NoiseTest, KarrasSchedule) {
    EXPECT_EQ(StyleTTS2DiffusionSchedule::karrasSigmas(2, 1, 4, 1), (std::vector<double>{4, 1, 0}));
    const auto s = StyleTTS2DiffusionSchedule::karrasSigmas(StyleTTS2Constants::diffusionSteps, StyleTTS2Constants::sigmaMin,
                                                            StyleTTS2Constants::sigmaMax, StyleTTS2Constants::rhoSchedule);
    const std::vector<double> expected{3.0, 0.557915, 0.0703622, 0.00475782, 0.0001, 0};
    ASSERT_EQ(s.size(), expected.size());
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], expected[i], expected[i] * 1e-5 + 1e-12);
    EXPECT_THROW(StyleTTS2DiffusionSchedule::karrasSigmas(1, 1, 4, 1), std::invalid_argument);
}

}  // namespace
}  // namespace ostrel
