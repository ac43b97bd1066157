// A decoding call at its edges: what it hands back in the caller's state (the advanced recurrent
// arrays with the projection the state came in with, none after a punctuation mark, and the last
// token found), the frames that hold real audio, and the final flush's frames.
#include <gtest/gtest.h>

#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/SlidingWindow/TDT/Decoder/TdtDecoderV3.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"

namespace ostrel {
namespace {

using platform::ml::Model;
using platform::ml::MultiArray;
using testing::ScriptedStep;

// The tiny prediction network counts its calls in the hidden array, sums the tokens it was fed
// in the cell array and projects the token it was fed.
class TdtDecoderBoundary : public ::testing::Test {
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
                                bool isLastChunk, ASRConfig config = {}, std::optional<int> audioFrames = std::nullopt) {
        const auto encoder = testing::scriptedEncoderOutput(steps, frames, 1024, testing::EncoderLayout::timeThenHidden);
        return TdtDecoderV2(config).decodeWithTimings(encoder, frames, audioFrames.value_or(frames), *decoder_, *joint_,
                                                      state, 0, isLastChunk, 0, std::nullopt, std::nullopt);
    }
    static std::shared_ptr<MultiArray> projection() {
        return MultiArray::make({1, 640, 1}, platform::ml::MultiArrayDataType::float32);
    }

    static inline platform::ml::testing::TempFolder* folder_ = nullptr;
    static inline std::shared_ptr<Model> decoder_;
    static inline std::shared_ptr<Model> joint_;
};

TEST_F(TdtDecoderBoundary, TheStateKeepsTheEntryProjectionUnlessTheLastTokenIsAPunctuationMark) {
    struct Case {
        int lastFound;
        bool keepsProjection;
    };
    for (const Case& c : {Case{6, true}, Case{7883, false}, Case{7952, false}, Case{7948, false}, Case{7884, true}}) {
        SCOPED_TRACE(c.lastFound);
        TdtDecoderState state(2);
        state.lastToken = 5;
        const auto entry = projection();
        state.predictorOutput = entry;
        const auto h = decode({{2, 9, 1, 1}, {4, c.lastFound, 1, 1}}, 10, state, false);
        EXPECT_EQ(h.ySequence, (std::vector<int>{9, c.lastFound}));
        EXPECT_EQ(state.lastToken, c.lastFound);
        if (c.keepsProjection) EXPECT_EQ(state.predictorOutput, entry);
        else EXPECT_EQ(state.predictorOutput, nullptr);
        // The arrays took both tokens; the projection of the last one is the hypothesis'.
        EXPECT_EQ(state.cellState->value({0, 0, 0}), 9.0 + c.lastFound);
        ASSERT_NE(h.lastFedProjection, nullptr);
        EXPECT_EQ(h.lastFedProjection->value({0, 0, 0}), c.lastFound);
        // The working copy keeps the entry's token and projection.
        EXPECT_EQ(h.decState->lastToken, 5);
        EXPECT_EQ(h.decState->predictorOutput, entry);
    }
}

TEST_F(TdtDecoderBoundary, AWindowEndingOnAPunctuationMarkMakesTheNextRunTheNetworkOnIt) {
    TdtDecoderState state(2);
    state.lastToken = 5;
    state.predictorOutput = projection();
    // The blank at frame 8 jumps two frames past the window, where the next one starts.
    decode({{2, 7952, 1, 1}, {8, 1024, 4, 1}}, 10, state, false);
    ASSERT_EQ(state.predictorOutput, nullptr);
    ASSERT_EQ(state.timeJump, 2);
    const double callsBefore = state.hiddenState->value({0, 0, 0});
    // The next window's first frame echoes the projection it reads: that of the mark, fed again.
    const auto next = decode({{2, testing::echoLastToken, 1, 1}}, 10, state, true);
    ASSERT_FALSE(next.ySequence.empty());
    EXPECT_EQ(next.ySequence[0], 7952);
    EXPECT_EQ(state.hiddenState->value({0, 0, 0}), callsBefore + 2);
}

// A window that finds no token (silence) hands on the token it was given; when that token is a
// punctuation mark the projection is cleared all the same, so the window after the silence runs the
// network on the mark rather than reading a projection of another token.
TEST_F(TdtDecoderBoundary, ASilentWindowKeepsTheCarriedTokenAndClearsTheProjectionAfterAMark) {
    for (const int carried : {5, 7883, 7952}) {
        SCOPED_TRACE(carried);
        TdtDecoderState state(2);
        state.lastToken = carried;
        const auto entry = projection();
        state.predictorOutput = entry;
        const auto h = decode({{8, 1024, 4, 1}}, 10, state, false);
        EXPECT_TRUE(h.ySequence.empty());
        EXPECT_FALSE(h.lastToken.has_value());
        EXPECT_EQ(state.lastToken, carried);
        if (carried == 5) EXPECT_EQ(state.predictorOutput, entry);
        else EXPECT_EQ(state.predictorOutput, nullptr);
    }
}

TEST_F(TdtDecoderBoundary, AFreshStateWhoseFirstWindowFindsNoTokenIsPrimedAgainNextTime) {
    TdtDecoderState state(2);
    const auto h = decode({{8, 1024, 4, 1}}, 10, state, false);
    EXPECT_TRUE(h.ySequence.empty());
    EXPECT_FALSE(h.lastToken.has_value());
    EXPECT_EQ(h.lastFedProjection, nullptr);
    // The state came in without a projection and leaves without one, with no token either.
    EXPECT_FALSE(state.lastToken.has_value());
    EXPECT_EQ(state.predictorOutput, nullptr);
    EXPECT_EQ(state.hiddenState->value({0, 0, 0}), 1.0);  // the priming call
    // So the next window primes afresh: the arrays are zeroed and the blank fed once more.
    state.hiddenState->setValue(0, 40);
    ASSERT_EQ(state.timeJump, 2);
    const auto next = decode({{2, 6, 1, 1}}, 10, state, true);
    EXPECT_EQ(next.ySequence, std::vector<int>{6});
    EXPECT_EQ(state.hiddenState->value({0, 0, 0}), 2.0);  // priming, then 6
    EXPECT_EQ(state.cellState->value({0, 0, 0}), 1024.0 + 6);
}

TEST_F(TdtDecoderBoundary, OnlyTheFramesThatHoldAudioAreDecoded) {
    // 12 encoder frames of which 6 hold audio: the token at frame 8 lies in the padding.
    TdtDecoderState state(2);
    const auto h = decode({{2, 5, 1, 1}, {8, 6, 1, 1}}, 12, state, false, {}, 6);
    EXPECT_EQ(h.ySequence, std::vector<int>{5});
    // The blanks after frame 2 run to frame 6, the end of the audio: no jump past it.
    EXPECT_EQ(state.timeJump, 0);
}

TEST_F(TdtDecoderBoundary, TheFlushRotatesItsFramesAndStepsByEachDuration) {
    // The token limit of 1 ends the loop at frame 3 (the second token, at frame 2, is not kept).
    ASRConfig config;
    config.tdtConfig.maxTokensPerChunk = 1;
    TdtDecoderState state(2);
    // The flush: frame 3 (7, three frames long: on to 6), the last frame 9 (blank: on to 7), the
    // frame before it, 8 (blank: on to 8), then 8, 9, 8 and five blanks end it. Frame 6 is
    // never visited: stepping by one instead of the duration would find the 8 there.
    const auto h = decode({{1, 5, 1, 1}, {2, 6, 1, 1}, {3, 7, 3, 0.5f}, {6, 8, 1, 1}}, 10, state, true, config);
    EXPECT_EQ(h.ySequence, (std::vector<int>{5, 7}));
    EXPECT_EQ(h.timestamps, (std::vector<int>{1, 3}));
    EXPECT_EQ(h.tokenDurations, (std::vector<int>{1, 3}));

    // The third candidate, the frame before the last: a token there of four frames is dropped by
    // the loop and found by the flush at every third try, stamped at the last frame.
    TdtDecoderState other(2);
    const auto third = decode({{8, 5, 4, 0.5f}}, 10, other, true);
    EXPECT_EQ(third.ySequence, (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(third.timestamps, (std::vector<int>{9, 9, 9}));
    EXPECT_EQ(third.tokenDurations, (std::vector<int>{4, 4, 4}));
    // With a limit of two blanks in a row, the blanks at the last frame (the first two tries)
    // end the flush before it reaches the frame before the last.
    ASRConfig twoBlanks;
    twoBlanks.tdtConfig.consecutiveBlankLimit = 2;
    TdtDecoderState limited(2);
    EXPECT_TRUE(decode({{8, 5, 4, 0.5f}}, 10, limited, true, twoBlanks).ySequence.empty());

    // One symbol a step: the flush makes a single try, at the frame where the loop stopped.
    ASRConfig once;
    once.tdtConfig.maxSymbolsPerStep = 1;
    TdtDecoderState single(2);
    const auto one = decode({{9, 5, 4, 0.5f}}, 10, single, true, once);
    EXPECT_EQ(one.ySequence, (std::vector<int>{5}));
    EXPECT_EQ(one.timestamps, (std::vector<int>{9}));
    EXPECT_EQ(one.tokenDurations, (std::vector<int>{4}));
}

}  // namespace
}  // namespace ostrel
