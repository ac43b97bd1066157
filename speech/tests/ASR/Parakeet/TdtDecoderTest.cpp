#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/ASRError.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderV3.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"

namespace ostrel {
namespace {

using platform::ml::Model;
using platform::ml::MultiArray;
using testing::EncoderLayout;
using testing::ScriptedStep;

// The prediction network and joint of a v2-style set (blank 1024, width 1024).
class TdtDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new platform::ml::testing::TempFolder();
        testing::writeTinyDecoder(folder_->path() / "Decoder.mlmodelc", 2);
        testing::writeTinyJoint(folder_->path() / "JointDecision.mlmodelc", 1024);
        decoder_ = Model::load(folder_->path() / "Decoder.mlmodelc");
        joint_ = Model::load(folder_->path() / "JointDecision.mlmodelc");
    }
    static void TearDownTestSuite() {
        decoder_.reset();
        joint_.reset();
        delete folder_;
    }

    static TdtHypothesis decode(const std::vector<ScriptedStep>& steps, int frames, TdtDecoderState& state,
                                bool isLastChunk, ASRConfig config = {}, int globalFrameOffset = 0,
                                std::optional<int> emitAfter = std::nullopt,
                                EncoderLayout layout = EncoderLayout::timeThenHidden) {
        const auto encoder = testing::scriptedEncoderOutput(steps, frames, 1024, layout);
        TdtDecoderV2 decoder(config);
        return decoder.decodeWithTimings(encoder, frames, frames, *decoder_, *joint_, state, 0, isLastChunk,
                                         globalFrameOffset, emitAfter, std::nullopt);
    }

    static inline platform::ml::testing::TempFolder* folder_ = nullptr;
    static inline std::shared_ptr<Model> decoder_;
    static inline std::shared_ptr<Model> joint_;
};

TEST_F(TdtDecoderTest, ScriptedWindowGivesExactTokensFramesDurationsAndConfidences) {
    TdtDecoderState state(2);
    const auto h = decode({{2, 5, 1, 0.9f}, {3, 6, 2, 0.8f}, {5, 1024, 3, 1}, {8, 7, 4, 0.7f}}, 13, state, true);
    EXPECT_EQ(h.ySequence, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(h.timestamps, (std::vector<int>{2, 3, 8}));
    EXPECT_EQ(h.tokenDurations, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(h.tokenConfidences, (std::vector<float>{0.9f, 0.8f, 0.7f}));
    EXPECT_FLOAT_EQ(h.score, 0.9f + 0.8f + 0.7f);
    EXPECT_EQ(h.lastToken, 7);
    // Priming with the blank plus one step per token: four calls; the tokens fed sum to 1042.
    EXPECT_EQ(state.hiddenState->value({1, 0, 639}), 4.0);
    EXPECT_EQ(state.cellState->value({0, 0, 0}), 1024.0 + 5 + 6 + 7);
    EXPECT_EQ(state.lastToken, 7);
    EXPECT_EQ(state.predictorOutput, nullptr);  // a fresh state had none at entry
    EXPECT_FALSE(state.timeJump.has_value());
}

TEST_F(TdtDecoderTest, StateCarriesAcrossWindows) {
    TdtDecoderState state(2);
    // Window 1: the token at frame 18 would advance 4 frames, past the window's 20: dropped.
    const auto first = decode({{3, 5, 1, 0.6f}, {18, 6, 4, 0.9f}}, 20, state, false);
    EXPECT_EQ(first.ySequence, std::vector<int>{5});
    EXPECT_EQ(first.timestamps, std::vector<int>{3});
    EXPECT_EQ(state.lastToken, 5);
    EXPECT_EQ(state.timeJump, 2);
    EXPECT_EQ(state.hiddenState->value({0, 0, 0}), 2.0);

    // Window 2 starts at the carried jump (frame 2), so frame 0 is never decoded; the
    // prediction network first runs on the carried last token.
    const auto second = decode({{0, 8, 1, 1}, {2, 7, 1, 0.5f}}, 10, state, true, {}, 20);
    EXPECT_EQ(second.ySequence, std::vector<int>{7});
    EXPECT_EQ(second.timestamps, std::vector<int>{22});
    EXPECT_EQ(second.decState->lastToken, 5);
    EXPECT_EQ(second.decState->timeJump, 2);
    EXPECT_EQ(state.hiddenState->value({0, 0, 0}), 4.0);
    EXPECT_EQ(state.cellState->value({0, 0, 0}), 1024.0 + 5 + 5 + 7);
    EXPECT_EQ(state.lastToken, 7);
    EXPECT_FALSE(state.timeJump.has_value());
}

TEST_F(TdtDecoderTest, SymbolCapForcesTimeOn) {
    struct Case {
        int maxSymbols;
        std::vector<int> tokens, frames, durations;
    };
    const std::vector<ScriptedStep> script{{2, 5, 0, 1}, {3, 6, 1, 1}, {4, 7, 1, 1}};
    for (const Case& c : {Case{10, {5, 5, 6, 7}, {2, 2, 3, 4}, {0, 1, 1, 1}},
                          Case{2, {5, 5, 7}, {2, 2, 4}, {0, 1, 1}},
                          Case{1, {5, 6}, {2, 3}, {0, 1}}}) {
        SCOPED_TRACE(c.maxSymbols);
        ASRConfig config;
        config.tdtConfig.maxSymbolsPerStep = c.maxSymbols;
        TdtDecoderState state(2);
        const auto h = decode(script, 20, state, false, config);
        EXPECT_EQ(h.ySequence, c.tokens);
        EXPECT_EQ(h.timestamps, c.frames);
        EXPECT_EQ(h.tokenDurations, c.durations);
    }
}

TEST_F(TdtDecoderTest, ForcedAdvanceStopsAtTheLastFrameAndTheTokenLimitEndsTheLoop) {
    ASRConfig config;
    config.tdtConfig.maxSymbolsPerStep = 1;
    config.tdtConfig.maxTokensPerChunk = 6;
    TdtDecoderState state(2);
    // The last frame keeps emitting a zero-duration token: only the token limit ends the loop.
    const auto h = decode({{9, 5, 0, 1}}, 10, state, false, config);
    EXPECT_EQ(h.ySequence, std::vector<int>(6, 5));
    EXPECT_EQ(h.timestamps, std::vector<int>(6, 9));
    EXPECT_EQ(state.timeJump, 9 - 10);
}

TEST_F(TdtDecoderTest, BothEncoderLayoutsWithPaddedStridesDecodeAlike) {
    const std::vector<ScriptedStep> script{{1, 5, 1, 0.25f}, {4, 6, 2, 0.5f}, {9, 7, 1, 0.75f}};
    std::vector<TdtHypothesis> results;
    for (auto layout : {EncoderLayout::timeThenHidden, EncoderLayout::hiddenThenTime}) {
        const auto encoder = testing::scriptedEncoderOutput(script, 12, 1024, layout);
        const EncoderFrameView view(encoder, 12, 1024);
        EXPECT_EQ(view.hiddenAxis(), layout == EncoderLayout::hiddenThenTime ? 1 : 2);
        EXPECT_NE(view.hiddenStride() == 1 ? view.timeStride() : view.hiddenStride(), 1024);  // padded
        TdtDecoderState state(2);
        results.push_back(decode(script, 12, state, true, {}, 0, std::nullopt, layout));
    }
    EXPECT_EQ(results[0].ySequence, (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(results[0].timestamps, (std::vector<int>{1, 4, 9}));
    EXPECT_EQ(results[1].ySequence, results[0].ySequence);
    EXPECT_EQ(results[1].timestamps, results[0].timestamps);
    EXPECT_EQ(results[1].tokenConfidences, results[0].tokenConfidences);
}

TEST_F(TdtDecoderTest, ShortOrExhaustedWindowsLeaveTheStateUntouched) {
    TdtDecoderState state(2);
    state.timeJump = 30;  // beyond the window
    const auto encoder = testing::scriptedEncoderOutput({{0, 5, 1, 1}}, 20, 1024, EncoderLayout::timeThenHidden);
    TdtDecoderV2 decoder{ASRConfig{}};
    for (int length : {0, 1, 20}) {
        const auto h = decoder.decodeWithTimings(encoder, length, 20, *decoder_, *joint_, state, 0, false, 0,
                                                 std::nullopt, std::nullopt);
        EXPECT_TRUE(h.ySequence.empty());
        EXPECT_EQ(state.timeJump, 30);
        EXPECT_EQ(state.hiddenState->value({0, 0, 0}), 0.0);
    }
}

TEST_F(TdtDecoderTest, ZeroJumpWithoutAdjustmentStartsAtFrame25) {
    TdtDecoderState state(2);
    state.timeJump = 0;
    const auto h = decode({{10, 5, 1, 1}, {26, 6, 1, 1}}, 40, state, false);
    EXPECT_EQ(h.ySequence, std::vector<int>{6});
    // Frame 24 is skipped, frame 25 is the first decoded.
    TdtDecoderState next(2);
    next.timeJump = 0;
    const auto edge = decode({{24, 5, 1, 1}, {25, 6, 1, 1}}, 40, next, false);
    EXPECT_EQ(edge.ySequence, std::vector<int>{6});
    EXPECT_EQ(edge.timestamps, std::vector<int>{25});
}

// A token whose duration reaches exactly the window's end is left to the next window (or to the
// final flush): the loop ends there and hands on a time jump of 0.
TEST_F(TdtDecoderTest, ATokenWhoseDurationReachesTheWindowsEndIsLeftForTheNext) {
    TdtDecoderState state(2);
    const auto h = decode({{2, 5, 1, 1}, {9, 6, 3, 1}}, 12, state, false);
    EXPECT_EQ(h.ySequence, std::vector<int>{5});
    EXPECT_EQ(state.timeJump, 0);
    TdtDecoderState shorter(2);
    const auto before = decode({{2, 5, 1, 1}, {9, 6, 2, 1}}, 12, shorter, false);
    EXPECT_EQ(before.ySequence, (std::vector<int>{5, 6}));
}

// The v2 decoder always decodes with blank 1024, whatever blank the settings name.
TEST_F(TdtDecoderTest, TheV2DecoderUsesBlank1024WhateverTheSettingsSay) {
    for (const int configured : {1024, 8192, 1025}) {
        SCOPED_TRACE(configured);
        ASRConfig config;
        config.tdtConfig.blankId = configured;
        TdtDecoderState state(2);
        const auto h = decode({{2, 5, 1, 1}, {5, 6, 1, 1}}, 12, state, false, config);
        EXPECT_EQ(h.ySequence, (std::vector<int>{5, 6}));
        EXPECT_EQ(h.timestamps, (std::vector<int>{2, 5}));
    }
}

TEST_F(TdtDecoderTest, EmissionThresholdHidesEarlyTokensButTheyStillDriveTheNetwork) {
    TdtDecoderState state(2);
    const auto h = decode({{2, 5, 1, 1}, {8, 6, 1, 1}}, 12, state, false, {}, 100, 105);
    EXPECT_EQ(h.ySequence, std::vector<int>{6});
    EXPECT_EQ(h.timestamps, std::vector<int>{108});
    EXPECT_EQ(state.cellState->value({0, 0, 0}), 1024.0 + 5 + 6);
}

TEST_F(TdtDecoderTest, PunctuationLastTokenDropsTheCachedProjection) {
    for (int last : {7883, 6}) {
        TdtDecoderState state(2);
        state.lastToken = 5;
        auto projection = MultiArray::make({1, 640, 1}, platform::ml::MultiArrayDataType::float32);
        state.predictorOutput = projection;
        decode({{2, last, 1, 1}}, 10, state, false);
        EXPECT_EQ(state.lastToken, last);
        if (last == 7883) EXPECT_EQ(state.predictorOutput, nullptr);
        else EXPECT_EQ(state.predictorOutput, projection);
    }
}

TEST_F(TdtDecoderTest, FinalFlushFindsATokenThatRanPastTheWindow) {
    TdtDecoderState state(2);
    // Frame 9 (the last) holds a token of duration 4: dropped by the loop, found by the flush.
    const auto h = decode({{9, 5, 4, 0.5f}}, 10, state, true);
    ASSERT_FALSE(h.ySequence.empty());
    EXPECT_EQ(h.ySequence[0], 5);
    EXPECT_EQ(h.timestamps[0], 9);
    EXPECT_EQ(h.tokenDurations[0], 4);
}

TEST_F(TdtDecoderTest, DurationBinOutsideTheBinsFails) {
    TdtDecoderState state(2);
    try {
        decode({{1, 5, 7, 1}}, 10, state, false);
        FAIL();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.errorCase(), ASRErrorCase::processingFailed);
        EXPECT_STREQ(e.what(), "ASR processing failed: Duration bin index out of range: 7");
    }
}

TEST_F(TdtDecoderTest, CancellationStopsDecoding) {
    TdtDecoderState state(2);
    std::stop_source stop;
    stop.request_stop();
    const auto encoder = testing::scriptedEncoderOutput({}, 10, 1024, EncoderLayout::timeThenHidden);
    TdtDecoderV2 decoder{ASRConfig{}};
    EXPECT_THROW(decoder.decodeWithTimings(encoder, 10, 10, *decoder_, *joint_, state, 0, false, 0, std::nullopt,
                                           std::nullopt, stop.get_token()),
                 platform::Cancelled);
}

TEST_F(TdtDecoderTest, CancellationInTheMiddleOfDecodingStopsAtTheNextFrame) {
    // The last frame keeps emitting a zero-duration token, so only a stop (or the large
    // token limit, which fails the test) ends the decode.
    ASRConfig config;
    config.tdtConfig.maxSymbolsPerStep = 1;
    config.tdtConfig.maxTokensPerChunk = 200000;
    TdtDecoderState state(2);
    const auto encoder = testing::scriptedEncoderOutput({{9, 5, 0, 1}}, 10, 1024, EncoderLayout::timeThenHidden);
    std::stop_source stop;
    auto decoding = std::async(std::launch::async, [&] {
        TdtDecoderV2 decoder(config);
        return decoder.decodeWithTimings(encoder, 10, 10, *decoder_, *joint_, state, 0, false, 0, std::nullopt,
                                         std::nullopt, stop.get_token());
    });
    // The prediction network has run for the priming blank and a few tokens: decoding is under way.
    float* calls = state.hiddenState->dataAs<float>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::atomic_ref<float>(*calls).load() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    stop.request_stop();
    EXPECT_THROW(decoding.get(), platform::Cancelled);
    EXPECT_GE(state.hiddenState->value({0, 0, 0}), 4.0);
}

TEST_F(TdtDecoderTest, TheJointReadsTheProjectionOfTheLastTokenFed) {
    // An echo frame emits the token the decoder step was projected from.
    TdtDecoderState state(2);
    const auto h = decode({{2, 5, 1, 1}, {4, 6, 1, 1}, {7, testing::echoLastToken, 1, 1}}, 12, state, false);
    EXPECT_EQ(h.ySequence, (std::vector<int>{5, 6, 6}));
    EXPECT_EQ(h.timestamps, (std::vector<int>{2, 4, 7}));

    // Across windows: the next window's first frame sees the projection of the carried token.
    TdtDecoderState carried(2);
    decode({{3, 7, 1, 1}, {18, 1024, 4, 1}}, 20, carried, false);  // the blank jumps 2 frames past the window
    ASSERT_EQ(carried.lastToken, 7);
    ASSERT_EQ(carried.timeJump, 2);
    const auto next = decode({{2, testing::echoLastToken, 1, 1}}, 10, carried, true, {}, 20);
    ASSERT_FALSE(next.ySequence.empty());
    EXPECT_EQ(next.ySequence[0], 7);
    EXPECT_EQ(next.timestamps[0], 22);

    // At the very start the projection is the priming blank's: an echo is a blank.
    TdtDecoderState fresh(2);
    EXPECT_TRUE(decode({{0, testing::echoLastToken, 1, 1}}, 5, fresh, false).ySequence.empty());
}

// Prediction networks and joints that break the contract in one way each.
class TdtDecoderContractTest : public TdtDecoderTest {
protected:
    using Builder = platform::ml::testing::OnnxModelBuilder;
    using TT = platform::ml::testing::TensorType;

    // The prediction network's inputs and states, with `projection` computed from "t" (the
    // fed token as float, shape [1, 1]).
    static std::shared_ptr<Model> predictionNetwork(const std::string& name,
                                                    const std::function<void(Builder&)>& projection) {
        Builder b;
        b.input("targets", TT::int32, {1, 1})
            .input("target_length", TT::int32, {1})
            .input("h_in", TT::float32, {2, 1, 640})
            .input("c_in", TT::float32, {2, 1, 640})
            .node("Cast", {"targets"}, {"t"}, {{"to", std::int64_t{1}}})
            .node("Identity", {"h_in"}, {"h_out"})
            .node("Identity", {"c_in"}, {"c_out"})
            .output("h_out", TT::float32, {2, 1, 640})
            .output("c_out", TT::float32, {2, 1, 640});
        projection(b);
        b.saveModelFolder(folder_->path() / name);
        return Model::load(folder_->path() / name);
    }

    // The scripted joint's decision read from the frame, without the outputs named in `without`.
    static std::shared_ptr<Model> joint(const std::string& name, const std::vector<std::string>& without) {
        Builder b;
        b.input("encoder_step", TT::float32, {1, 1024, 1}).input("decoder_step", TT::float32, {1, 640, 1});
        b.constantInt64("s0", {1}, {0}).constantInt64("s1", {1}, {1}).constantInt64("s2", {1}, {2});
        b.constantInt64("s3", {1}, {3}).constantInt64("axis", {1}, {1});
        b.node("Slice", {"encoder_step", "s0", "s1", "axis"}, {"tokenF"});
        b.node("Slice", {"encoder_step", "s1", "s2", "axis"}, {"durationF"});
        b.node("Slice", {"encoder_step", "s2", "s3", "axis"}, {"probability"});
        const struct {
            const char* output;
            const char* from;
            TT type;
        } outputs[] = {{"token_id", "tokenF", TT::int32}, {"token_prob", "probability", TT::float32},
                       {"duration", "durationF", TT::int32}};
        for (const auto& o : outputs) {
            if (std::find(without.begin(), without.end(), o.output) != without.end()) continue;
            if (o.type == TT::int32) b.node("Cast", {o.from}, {o.output}, {{"to", std::int64_t{6}}});
            else b.node("Identity", {o.from}, {o.output});
            b.output(o.output, o.type, {1, 1, 1});
        }
        b.saveModelFolder(folder_->path() / name);
        return Model::load(folder_->path() / name);
    }

    static std::string failure(const Model& decoder, const Model& joint) {
        TdtDecoderState state(2);
        const auto encoder = testing::scriptedEncoderOutput({}, 10, 1024, EncoderLayout::timeThenHidden);
        TdtDecoderV2 tdt{ASRConfig{}};
        try {
            tdt.decodeWithTimings(encoder, 10, 10, decoder, joint, state, 0, false, 0, std::nullopt, std::nullopt);
        } catch (const ASRError& e) {
            EXPECT_EQ(e.errorCase(), ASRErrorCase::processingFailed);
            return e.what();
        }
        return "no error";
    }
};

TEST_F(TdtDecoderContractTest, APredictionNetworkWithAnUnusableProjectionFailsWithItsText) {
    struct Case {
        const char* name;
        std::function<void(Builder&)> projection;
        const char* text;
    };
    const Case cases[] = {
        {"NoDecoder.mlmodelc", [](Builder& b) { b.node("Identity", {"t"}, {"other"}).output("other", TT::float32, {1, 1}); },
         "ASR processing failed: Invalid decoder output"},
        {"RankTwo.mlmodelc",
         [](Builder& b) {
             b.constantInt64("shape", {2}, {1, 640}).node("Expand", {"t", "shape"}, {"decoder"});
             b.output("decoder", TT::float32, {1, 640});
         },
         "ASR processing failed: Invalid decoder projection rank: [1, 640]"},
        {"Narrow.mlmodelc",
         [](Builder& b) {
             b.constantInt64("shape", {3}, {1, 320, 1}).node("Expand", {"t", "shape"}, {"decoder"});
             b.output("decoder", TT::float32, {1, 320, 1});
         },
         "ASR processing failed: Decoder projection hidden size mismatch: [1, 320, 1]"},
        {"TwoSteps.mlmodelc",
         [](Builder& b) {
             b.constantInt64("shape", {3}, {1, 640, 2}).node("Expand", {"t", "shape"}, {"decoder"});
             b.output("decoder", TT::float32, {1, 640, 2});
         },
         "ASR processing failed: Decoder projection time axis must be 1: [1, 640, 2]"},
        {"Batched.mlmodelc",
         [](Builder& b) {
             b.constantInt64("shape", {3}, {2, 640, 1}).node("Expand", {"t", "shape"}, {"decoder"});
             b.output("decoder", TT::float32, {2, 640, 1});
         },
         "ASR processing failed: Unsupported decoder batch dimension: 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto network = predictionNetwork(c.name, c.projection);
        EXPECT_EQ(failure(*network, *joint_), c.text);
    }
}

TEST_F(TdtDecoderContractTest, AJointWithoutADecisionOutputFailsWithItsText) {
    for (const std::string missing : {"token_id", "token_prob", "duration"}) {
        SCOPED_TRACE(missing);
        const auto broken = joint("Without_" + missing + ".mlmodelc", {missing});
        EXPECT_EQ(failure(*decoder_, *broken), "ASR processing failed: Joint decision output missing " + missing);
    }
    // The same joint with all three outputs decodes (every frame a blank here).
    const auto whole = joint("Whole.mlmodelc", {});
    EXPECT_EQ(failure(*decoder_, *whole), "no error");
}

}  // namespace
}  // namespace ostrel
