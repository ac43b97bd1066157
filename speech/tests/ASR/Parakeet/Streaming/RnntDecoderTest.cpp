#include <gtest/gtest.h>

#include <cmath>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/ASR/Parakeet/Streaming/RnntDecoder.hpp"

using namespace ostrel;
using namespace ostrel::testing;
using platform::ml::Model;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::testing::TempFolder;

namespace {

// [1, 4, T] frames numbered first + t (channel d holds (d + 1) x the number, as the scripted
// encoder writes them), with padded strides and NaN in the padding.
std::shared_ptr<MultiArray> framesFrom(int first, int frames) {
    const std::int64_t inner = frames + 3, middle = (4 + 2) * inner;
    auto storage = std::make_shared<std::vector<float>>(static_cast<std::size_t>(middle), std::nanf(""));
    auto a = std::make_shared<MultiArray>(storage->data(), std::vector<std::int64_t>{1, 4, frames},
                                          MultiArrayDataType::float32, std::vector<std::int64_t>{middle, inner, 1},
                                          [storage](void*) {});
    for (int d = 0; d < 4; ++d)
        for (int t = 0; t < frames; ++t) a->setValue({0, d, t}, (d + 1) * (first + t));
    return a;
}

class RnntDecoderTest : public ::testing::Test {
protected:
    RnntDecoder decoderFor(const FrameScript& script, bool fused = false) {
        EouModelSetOptions o;
        o.script = script;
        o.fused = fused;
        writeEouModelSet(dir.path(), o);
        return RnntDecoder(Model::load(dir / "decoder.mlmodelc"), Model::load(dir / "joint_decision.mlmodelc"),
                           fused ? Model::load(dir / "decoder_joint_decision_fused.mlmodelc") : nullptr);
    }
    TempFolder dir;
};

}  // namespace

TEST_F(RnntDecoderTest, DecodesOnlyTheValidFramesAfterTheSkippedOnes) {
    auto d = decoderFor({{0, {5}}, {1, {6}}, {2, {7}}, {3, {8}}});
    const auto enc = framesFrom(0, 4);
    auto r = d.decodeWithEOU(*enc, 0, 0, 2);
    EXPECT_EQ(r.tokenIds, (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(r.tokenFrames, (std::vector<std::int64_t>{0, 1}));
    d.resetState();
    r = d.decodeWithEOU(*enc, 0, 0, std::nullopt);
    EXPECT_EQ(r.tokenIds, (std::vector<std::int64_t>{5, 6, 7, 8}));
    EXPECT_FALSE(r.eouDetected);
    EXPECT_TRUE(d.decodeWithEOU(*enc, 0, 3, 2).tokenIds.empty());
}

TEST_F(RnntDecoderTest, AtMostTwoTokensPerFrameBothOnThatFrame) {
    for (const bool fused : {false, true}) {
        auto d = decoderFor({{0, {5, 6, 7}}, {1, {8}}}, fused);
        const auto r = d.decodeWithEOU(*framesFrom(0, 2), 0, 0, std::nullopt);
        EXPECT_EQ(r.tokenIds, (std::vector<std::int64_t>{5, 6, 8})) << "fused " << fused;
        EXPECT_EQ(r.tokenFrames, (std::vector<std::int64_t>{0, 0, 1}));
        EXPECT_EQ(d.usesFusedModel(), fused);
    }
}

TEST_F(RnntDecoderTest, EndOfUtteranceStopsTheChunkAndKeepsTheLastToken) {
    auto d = decoderFor({{0, {5}}, {1, {6}}, {2, {1024}}, {3, {7}}});
    const auto r = d.decodeWithEOU(*framesFrom(0, 4), 0, 0, std::nullopt);
    EXPECT_EQ(r.tokenIds, (std::vector<std::int64_t>{5, 6}));
    EXPECT_TRUE(r.eouDetected);
    EXPECT_EQ(d.state().lastToken, 6);
    EXPECT_EQ(d.state().hState->value({0, 0, 0}), 2) << "two emissions advanced the state";
    d.resetState();
    EXPECT_EQ(d.state().lastToken, 1026);
    EXPECT_EQ(d.state().hState->value({0, 0, 0}), 0);
}

TEST_F(RnntDecoderTest, AMissingJointOutputNamesIt) {
    writeEouModelSet(dir.path(), {});
    platform::ml::testing::OnnxModelBuilder()
        .input("encoder_step", platform::ml::testing::TensorType::float32, {1, 4, 1})
        .input("decoder_step", platform::ml::testing::TensorType::float32, {1, 640, 1})
        .node("Identity", {"encoder_step"}, {"other"})
        .output("other", platform::ml::testing::TensorType::float32, {1, 4, 1})
        .saveModelFolder(dir / "bad_joint.mlmodelc");
    RnntDecoder d(Model::load(dir / "decoder.mlmodelc"), Model::load(dir / "bad_joint.mlmodelc"));
    try {
        d.decodeWithEOU(*framesFrom(0, 1), 0, 0, std::nullopt);
        FAIL() << "expected a failure";
    } catch (const RnntDecoderError& e) {
        EXPECT_STREQ(e.what(), "RNNT decoder missing expected output: token_id");
    }
}

TEST_F(RnntDecoderTest, OnlyTheLastStepOfAWideDecoderOutputReachesTheJoint) {
    EouModelSetOptions o;
    o.script = {{0, {5}}, {1, {6}}};
    writeEouModelSet(dir.path(), o);
    using platform::ml::testing::TensorType;
    // decoder [1, 640, 3]: two junk steps, then the real one.
    platform::ml::testing::OnnxModelBuilder()
        .input("targets", TensorType::int32, {1, 1})
        .input("target_length", TensorType::int32, {1})
        .input("h_in", TensorType::float32, {1, 1, 640})
        .input("c_in", TensorType::float32, {1, 1, 640})
        .constant("one", {1}, {1.0f})
        .constant("junk", {1, 640, 2}, std::vector<float>(1280, 500.0f))
        .node("Add", {"h_in", "one"}, {"h_out"})
        .node("Identity", {"c_in"}, {"c_out"})
        .node("Transpose", {"h_in"}, {"last"}, {{"perm", std::vector<std::int64_t>{1, 2, 0}}})
        .node("Concat", {"junk", "last"}, {"decoder"}, {{"axis", std::int64_t{2}}})
        .output("decoder", TensorType::float32, {1, 640, 3})
        .output("h_out", TensorType::float32, {1, 1, 640})
        .output("c_out", TensorType::float32, {1, 1, 640})
        .saveModelFolder(dir / "wide_decoder.mlmodelc");
    RnntDecoder d(Model::load(dir / "wide_decoder.mlmodelc"), Model::load(dir / "joint_decision.mlmodelc"));
    EXPECT_EQ(d.decodeWithEOU(*framesFrom(0, 2), 0, 0, std::nullopt).tokenIds, (std::vector<std::int64_t>{5, 6}));
}
