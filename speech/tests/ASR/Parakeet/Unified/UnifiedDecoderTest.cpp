#include <gtest/gtest.h>

#include "ASR/Parakeet/Unified/support/ScriptedUnifiedModels.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedRnntDecoder.hpp"
#include "speech/ASR/Parakeet/Unified/UnifiedStreamingWindower.hpp"
#include "speech/ModelNames.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using Emission = UnifiedRnntDecoder::Emission;
using Plan = UnifiedStreamingWindower::WindowPlan;
namespace names = ModelNames::ParakeetUnified;

namespace {

// Encoder output of `frames` frames whose channel c holds (c + 1) x the frame's number, as the
// scripted encoder writes them.
platform::ml::MultiArrayPtr numberedFrames(std::int64_t frames, std::int64_t width = 4) {
    auto a = platform::ml::MultiArray::make({1, width, frames}, platform::ml::MultiArrayDataType::float32);
    for (std::int64_t c = 0; c < width; ++c)
        for (std::int64_t t = 0; t < frames; ++t) a->dataAs<float>()[c * frames + t] = static_cast<float>((c + 1) * t);
    return a;
}

class UnifiedDecoderTest : public ::testing::Test {
protected:
    UnifiedRnntDecoder decoderWith(UnifiedModelSetOptions o) {
        writeUnifiedModelSet(tmp.path(), o);
        return UnifiedRnntDecoder(platform::ml::Model::load(tmp / names::decoderFile),
                                  platform::ml::Model::load(tmp / names::jointDecisionFile), o.config);
    }
    UnifiedRnntDecoder decoder(std::vector<ScriptedEmission> emissions) {
        UnifiedModelSetOptions o;
        o.emissions = std::move(emissions);
        return decoderWith(o);
    }
    static std::vector<float> state(const UnifiedRnntDecoder& d) {
        std::vector<float> out;
        for (const auto& a : {d.hState(), d.cState()})
            for (std::int64_t i = 0; i < a->count(); ++i) out.push_back(static_cast<float>((*a)[i]));
        return out;
    }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(UnifiedDecoderTest, EmitsScriptedTokensWithGlobalFramesAndCarriesStateAcrossCalls) {
    auto d = decoder({{2, 5, 0.75f}, {2, 6, 0.5f}, {4, 7}});
    const auto encoded = numberedFrames(8);
    EXPECT_EQ(d.lastToken(), 1024);
    EXPECT_EQ(d.hState()->shape(), (std::vector<std::int64_t>{2, 1, 640}));
    EXPECT_EQ(d.decode(*encoded, 0, 3, 100), (std::vector<Emission>{{5, 102, 0.75f}, {6, 102, 0.5f}}));
    EXPECT_EQ(d.lastToken(), 6);
    // The next call picks up where the state left off: the third token of the stream.
    EXPECT_EQ(d.decode(*encoded, 3, 8, 100), (std::vector<Emission>{{7, 104, 0.9f}}));
    d.reset();
    EXPECT_EQ(d.lastToken(), 1024);
    EXPECT_EQ(d.decode(*encoded, 0, 8, 0), (std::vector<Emission>{{5, 2, 0.75f}, {6, 2, 0.5f}, {7, 4, 0.9f}}))
        << "a reset decoder starts the script again";
}

TEST_F(UnifiedDecoderTest, EmissionsCarryGlobalFramesOfAWindowInTheMiddleOfAStream) {
    auto d = decoder({{70, 5}, {82, 7}});
    const auto encoded = numberedFrames(96);
    const auto out = d.decode(*encoded, 70, 83, 13);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame, 83);
    EXPECT_EQ(out[1].frame, 95);
}

TEST_F(UnifiedDecoderTest, AnEmptyRangeEmitsNothingAndKeepsTheState) {
    auto d = decoder({{0, 5}, {3, 6}});
    const auto encoded = numberedFrames(4);
    ASSERT_EQ(d.decode(*encoded, 0, 1, 0).size(), 1u);
    const auto before = state(d);
    EXPECT_TRUE(d.decode(*encoded, 2, 2, 0).empty());
    EXPECT_EQ(state(d), before);
    EXPECT_EQ(d.lastToken(), 5);
}

TEST_F(UnifiedDecoderTest, AFrameThatNeverEndsInABlankGivesTenTokens) {
    std::vector<ScriptedEmission> script(12, ScriptedEmission{1, 5});
    script.push_back({2, 7});
    auto d = decoder(script);
    const auto out = d.decode(*numberedFrames(3), 0, 3, 0);
    ASSERT_EQ(out.size(), 10u) << "the symbol limit ends the frame";
    for (const auto& e : out) EXPECT_EQ(e.frame, 1);
}

TEST_F(UnifiedDecoderTest, AMissingProbabilityReadsAsZero) {
    UnifiedModelSetOptions o;
    o.emissions = {{0, 5, 0.6f}};
    o.withTokenProb = false;
    auto d = decoderWith(o);
    EXPECT_EQ(d.decode(*numberedFrames(2), 0, 2, 0), (std::vector<Emission>{{5, 0, 0.0f}}));
}

TEST_F(UnifiedDecoderTest, FailuresAreThrownAndLeaveTheStateAsItWas) {
    auto d = decoder({{0, 5}, {1, 6}, {1, 2500}});
    const auto encoded = numberedFrames(3);
    ASSERT_EQ(d.decode(*encoded, 0, 1, 0).size(), 1u);
    const auto before = state(d);
    EXPECT_ANY_THROW(d.decode(*encoded, 1, 3, 0)) << "the joint fails after emitting one token of the call";
    EXPECT_EQ(state(d), before);
    EXPECT_EQ(d.lastToken(), 5);

    UnifiedModelSetOptions o;
    o.withDecoderState = false;
    try {
        decoderWith(o).decode(*encoded, 0, 1, 0);
        FAIL() << "expected the decoder to fail";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::processingFailed);
        EXPECT_EQ(e.message(), "Unified decoder failed");
    }
}

TEST_F(UnifiedDecoderTest, AJointWithoutATokenIdFails) {
    using platform::ml::testing::OnnxModelBuilder;
    using platform::ml::testing::TensorType;
    writeUnifiedModelSet(tmp.path(), {});
    OnnxModelBuilder b;
    b.input("encoder_step", TensorType::float32, {1, 4, 1})
        .input("decoder_step", TensorType::float32, {1, 2, 1})
        .node("Identity", {"decoder_step"}, {"other"})
        .output("other", TensorType::float32, {1, 2, 1});
    b.saveModelFolder(tmp / "broken.mlmodelc");
    UnifiedRnntDecoder d(platform::ml::Model::load(tmp / names::decoderFile),
                         platform::ml::Model::load(tmp / "broken.mlmodelc"), UnifiedConfig::standard(70, 13, 13));
    try {
        d.decode(*numberedFrames(2), 0, 1, 0);
        FAIL() << "expected the joint to fail";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.message(), "Unified joint decision missing token_id");
    }
}

TEST(UnifiedDecoderSteps, AnEncoderFrameIsReadThroughTheOutputsStrides) {
    // [1, 3, 4] with room between the frames (time stride 2) and between the channels (stride 9):
    // element (0, i, t) sits at t * 2 + i * 9; every other place holds a value no frame has.
    auto a = platform::ml::MultiArray::makeAligned({1, 3, 4}, platform::ml::MultiArrayDataType::float32, {27, 9, 2});
    float* data = a->dataAs<float>();
    for (std::int64_t k = 0; k <= 2 * 9 + 3 * 2; ++k) data[k] = -1.0f;
    for (std::int64_t i = 0; i < 3; ++i)
        for (std::int64_t t = 0; t < 4; ++t) data[t * 2 + i * 9] = static_cast<float>(10 * i + t);
    for (std::int64_t t = 0; t < 4; ++t) {
        const auto step = UnifiedRnntDecoder::extractEncoderStep(*a, t);
        ASSERT_EQ(step->shape(), (std::vector<std::int64_t>{1, 3, 1}));
        for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(step->dataAs<float>()[i], 10 * i + t) << "channel " << i << ", frame " << t;
    }
}

TEST(UnifiedStreamingWindowerTest, ReproducesTheWorkedPlanOfThe2080msContext) {
    UnifiedStreamingWindower w(UnifiedConfig::standard(70, 13, 13));
    struct Step {
        std::int64_t total;
        bool final;
        std::optional<Plan> plan;
    };
    const std::vector<Step> steps{
        {20000, false, std::nullopt},
        {33280, false, Plan{0, 33280, 0, 13}},
        {49920, false, Plan{0, 49920, 0, 13}},
        {66560, false, Plan{0, 66560, 0, 13}},
        {83200, false, Plan{0, 83200, 0, 13}},
        {99840, false, Plan{0, 99840, 0, 13}},
        {116480, false, Plan{0, 116480, 0, 13}},
        {133120, false, Plan{10240, 133120, 8, 13}},
        {149760, false, Plan{26880, 149760, 21, 13}},
        {150000, true, Plan{28160, 150000, 22, 0}},
        {150000, true, std::nullopt},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(w.nextWindow(steps[i].total, steps[i].final), steps[i].plan) << "call " << i + 1;
        if (!steps[i].final) {
            EXPECT_FALSE(w.nextWindow(steps[i].total, false)) << "one window per step of audio, call " << i + 1;
        }
    }
    EXPECT_TRUE(w.finalFlushEmitted);
    EXPECT_EQ(w.consumedSamples, 150000);
}

TEST(UnifiedStreamingWindowerTest, TheFinalFlagCases) {
    const auto config = UnifiedConfig::standard(70, 13, 13);
    {
        UnifiedStreamingWindower w(config);
        EXPECT_FALSE(w.nextWindow(0, true).has_value()) << "no audio at all";
        EXPECT_FALSE(w.finalFlushEmitted);
    }
    {
        // Nothing arrived since the last window: one more, without look-ahead.
        UnifiedStreamingWindower w(config);
        ASSERT_TRUE(w.nextWindow(33280, false));
        EXPECT_EQ(w.nextWindow(33280, true), (Plan{0, 33280, 0, 0}));
        EXPECT_FALSE(w.nextWindow(33280, true));
    }
    {
        // More than a full step waiting: an ordinary window first, then the flush.
        UnifiedStreamingWindower w(config);
        EXPECT_EQ(w.nextWindow(40000, true), (Plan{0, 33280, 0, 13}));
        EXPECT_FALSE(w.finalFlushEmitted);
        EXPECT_EQ(w.nextWindow(40000, true), (Plan{0, 40000, 0, 0}));
        EXPECT_TRUE(w.finalFlushEmitted);
    }
    {
        // Exactly a full step waiting: that window is already the flush.
        UnifiedStreamingWindower w(config);
        EXPECT_EQ(w.nextWindow(33280, true), (Plan{0, 33280, 0, 0}));
        EXPECT_FALSE(w.nextWindow(33280, true));
    }
    {
        // Half a second: one short flush window.
        UnifiedStreamingWindower w(config);
        EXPECT_FALSE(w.nextWindow(8000, false));
        EXPECT_EQ(w.nextWindow(8000, true), (Plan{0, 8000, 0, 0}));
    }
}

TEST(UnifiedStreamingWindowerTest, StartsAreWholeFramesAndNeverNegative) {
    for (const auto& config : {UnifiedConfig::standard(70, 7, 1), UnifiedConfig::standard(70, 2, 2)}) {
        UnifiedStreamingWindower w(config);
        std::int64_t total = 0;
        for (int i = 0; i < 200; ++i) {
            total += 1000 + 37 * (i % 5);
            while (const auto plan = w.nextWindow(total, i == 199)) {
                EXPECT_GE(plan->startSample, 0);
                EXPECT_EQ(plan->startSample % 1280, 0);
                EXPECT_EQ(plan->startFrame * 1280, plan->startSample);
                EXPECT_LE(plan->endSample - plan->startSample, config.windowSamples());
                EXPECT_LE(plan->endSample, total);
            }
        }
        EXPECT_TRUE(w.finalFlushEmitted);
        EXPECT_EQ(w.consumedSamples, total);
    }
}
