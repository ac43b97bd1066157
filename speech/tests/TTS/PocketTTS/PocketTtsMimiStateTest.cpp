// The Mimi decoder's state inputs and the outputs that carry their next values.

#include <gtest/gtest.h>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "TTS/Shared/support/AudioLies.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/TTS/PocketTTS/PocketTtsMimi.hpp"
#include "speech/TTS/Shared/SynthesizedAudio.hpp"

namespace ostrel {
namespace {

using platform::ml::testing::OnnxModelBuilder;
using platform::ml::testing::TensorType;
namespace synth = PocketTtsSynthesizer;

// Two state inputs of one shape, upsample_partial and conv0_prev, whose outputs carry no input's
// name: "var_20" holds conv0_prev + 10, "var_3" upsample_partial + 1, declared in that order. The
// audio is the latent plus upsample_partial's sum plus 100 x conv0_prev's sum.
void writeTwoStateMimi(const std::filesystem::path& folder) {
    OnnxModelBuilder b;
    b.input("latent", TensorType::float32, {1, 32})
        .input("upsample_partial", TensorType::float32, {1, 4})
        .input("conv0_prev", TensorType::float32, {1, 4})
        .constantInt64("repeats", {2}, {1, 60})
        .constantInt64("audio_shape", {3}, {1, 1, 1920})
        .constant("one", {1}, {1.0f})
        .constant("ten", {1}, {10.0f})
        .constant("hundred", {1}, {100.0f})
        .node("Tile", {"latent", "repeats"}, {"tiled"})
        .node("ReduceSum", {"upsample_partial"}, {"upSum"}, {{"keepdims", std::int64_t{1}}})
        .node("ReduceSum", {"conv0_prev"}, {"convSum"}, {{"keepdims", std::int64_t{1}}})
        .node("Mul", {"convSum", "hundred"}, {"convPart"})
        .node("Add", {"tiled", "upSum"}, {"withUp"})
        .node("Add", {"withUp", "convPart"}, {"summed"})
        .node("Reshape", {"summed", "audio_shape"}, {"audio"})
        .node("Add", {"conv0_prev", "ten"}, {"var_20"})
        .node("Add", {"upsample_partial", "one"}, {"var_3"})
        .output("audio", TensorType::float32, {1, 1, 1920})
        .output("var_20", TensorType::float32, {1, 4})
        .output("var_3", TensorType::float32, {1, 4})
        .saveModelFolder(folder);
}

// Outputs of one shape go to the state inputs in the inputs' fixed order by their trailing numbers
// (3 before 20), not in the order the model declares them; each frame reads the state the one before
// left, and the state starts from its initial file.
TEST(PocketTtsMimiState, OutputsOfOneShapePairByTheirTrailingNumber) {
    platform::ml::testing::TempFolder tmp;
    writeTwoStateMimi(tmp / "mimi.mlmodelc");
    const auto model = platform::ml::Model::load(tmp / "mimi.mlmodelc");
    const auto keys = PocketTtsMimiKeys::discover(*model);
    EXPECT_EQ(keys.stateMapping, (std::vector<PocketTtsMimiKeys::Pair>{{"upsample_partial", "var_3"},
                                                                      {"conv0_prev", "var_20"}}));
    std::filesystem::create_directories(tmp / "constants_bin" / "mimi_init_state");
    const float start[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    testing::writeBytes(tmp / "constants_bin" / "mimi_init_state" / "upsample_partial.bin",
                        testing::floatBytes({start, start + 4}));
    auto state = synth::loadMimiInitialState(tmp.path(), keys);
    const std::vector<float> latent(32, 0.25f);
    // Frame k: 0.25 + (0.5 + 4k) + 100 x 40k.
    for (int k = 0; k < 3; ++k) {
        const auto samples = synth::runMimiDecoder(latent, state, *model, keys);
        ASSERT_EQ(samples.size(), 1920u);
        EXPECT_FLOAT_EQ(samples[7], 0.25f + 0.5f + 4.0f * k + 4000.0f * k) << k;
    }
}

// Outputs of one shape without a trailing number pair with the state inputs in the order of their
// names, and an output named like a state input is that input's. The audio is the latent + upsample_partial's sum + 10 x conv0_prev's sum + 100 x
// conv0_first's sum; the state outputs: "var_0" = upsample_partial + 1000, "zz" = conv0_first + 2,
// "aa" = conv0_prev + 3 (declared in that order).
TEST(PocketTtsMimiState, OutputsPairByNameWhereTheyHaveNoNumber) {
    platform::ml::testing::TempFolder tmp;
    OnnxModelBuilder b;
    b.input("latent", TensorType::float32, {1, 32})
        .input("upsample_partial", TensorType::float32, {1, 4})
        .input("conv0_prev", TensorType::float32, {1, 2})
        .input("conv0_first", TensorType::float32, {1, 2})
        .constantInt64("repeats", {2}, {1, 60})
        .constantInt64("audio_shape", {3}, {1, 1, 1920})
        .constant("two", {1}, {2.0f})
        .constant("three", {1}, {3.0f})
        .constant("ten", {1}, {10.0f})
        .constant("hundred", {1}, {100.0f})
        .constant("thousand", {1}, {1000.0f})
        .node("Tile", {"latent", "repeats"}, {"tiled"})
        .node("ReduceSum", {"upsample_partial"}, {"upSum"}, {{"keepdims", std::int64_t{1}}})
        .node("ReduceSum", {"conv0_prev"}, {"prevSum"}, {{"keepdims", std::int64_t{1}}})
        .node("ReduceSum", {"conv0_first"}, {"firstSum"}, {{"keepdims", std::int64_t{1}}})
        .node("Mul", {"prevSum", "ten"}, {"prevPart"})
        .node("Mul", {"firstSum", "hundred"}, {"firstPart"})
        .node("Add", {"tiled", "upSum"}, {"s1"})
        .node("Add", {"s1", "prevPart"}, {"s2"})
        .node("Add", {"s2", "firstPart"}, {"s3"})
        .node("Reshape", {"s3", "audio_shape"}, {"audio"})
        .node("Add", {"upsample_partial", "thousand"}, {"var_0"})
        .node("Add", {"conv0_first", "two"}, {"zz"})
        .node("Add", {"conv0_prev", "three"}, {"aa"})
        .output("audio", TensorType::float32, {1, 1, 1920})
        .output("var_0", TensorType::float32, {1, 4})
        .output("zz", TensorType::float32, {1, 2})
        .output("aa", TensorType::float32, {1, 2});
    b.saveModelFolder(tmp / "mimi.mlmodelc");
    const auto model = platform::ml::Model::load(tmp / "mimi.mlmodelc");
    const auto keys = PocketTtsMimiKeys::discover(*model);
    EXPECT_EQ(keys.stateMapping, (std::vector<PocketTtsMimiKeys::Pair>{
                                     {"upsample_partial", "var_0"}, {"conv0_prev", "aa"}, {"conv0_first", "zz"}}));
    auto state = synth::loadMimiInitialState(tmp.path(), keys);
    for (int k = 0; k < 3; ++k) {
        const auto samples = synth::runMimiDecoder(std::vector<float>(32, 0.25f), state, *model, keys);
        ASSERT_EQ(samples.size(), 1920u);
        EXPECT_FLOAT_EQ(samples[11], 0.25f + 4000.0f * k + 60.0f * k + 400.0f * k) << k;
    }
    // An output named like a state input is that input's, though another output of its shape has a
    // smaller number (discovery only: the runtime hands such an output back as the input's own array).
    OnnxModelBuilder c;
    c.input("latent", TensorType::float32, {1, 32})
        .input("upsample_partial", TensorType::float32, {1, 4})
        .constantInt64("repeats", {2}, {1, 60})
        .constantInt64("audio_shape", {3}, {1, 1, 1920})
        .constant("thousand", {1}, {1000.0f})
        .node("Tile", {"latent", "repeats"}, {"tiled"})
        .node("Reshape", {"tiled", "audio_shape"}, {"audio"})
        .node("Add", {"upsample_partial", "thousand"}, {"var_0"})
        .output("audio", TensorType::float32, {1, 1, 1920})
        .output("var_0", TensorType::float32, {1, 4})
        .output("upsample_partial", TensorType::float32, {1, 4});
    c.saveModelFolder(tmp / "named.mlmodelc");
    EXPECT_EQ(PocketTtsMimiKeys::discover(*platform::ml::Model::load(tmp / "named.mlmodelc")).stateMapping,
              (std::vector<PocketTtsMimiKeys::Pair>{{"upsample_partial", "upsample_partial"}}));
}

// A free dimension starts at its smallest size, 1; a state with a dimension of 0 starts empty and
// reads no file, a whole one is read from its file when the size fits, else it is zeros.
TEST(PocketTtsMimiState, InitialStatesTakeTheirShapesAndFilesThatFit) {
    platform::ml::testing::TempFolder tmp;
    PocketTtsMimiKeys keys;
    keys.stateShapes = {{"empty_prev", {1, 0, 4}}, {"free_prev", {1, -1, 2}}, {"wrong_size", {1, 3}}};
    const auto folder = tmp / "constants_bin" / "mimi_init_state";
    testing::writeBytes(folder / "empty_prev.bin", testing::floatBytes({1, 2, 3, 4}));
    testing::writeBytes(folder / "free_prev.bin", testing::floatBytes({0.5f, 0.25f}));
    testing::writeBytes(folder / "wrong_size.bin", testing::floatBytes({7, 7}));
    const auto state = synth::loadMimiInitialState(tmp.path(), keys);
    const auto& empty = *state.tensors.at("empty_prev");
    EXPECT_EQ(empty.shape(), (std::vector<std::int64_t>{1, 0, 4}));
    EXPECT_EQ(empty.count(), 0);
    const auto& free = *state.tensors.at("free_prev");
    EXPECT_EQ(free.shape(), (std::vector<std::int64_t>{1, 1, 2}));
    EXPECT_EQ(free[1], 0.25);
    const auto& wrong = *state.tensors.at("wrong_size");
    EXPECT_EQ(wrong.count(), 3);
    for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(wrong[i], 0.0) << i;
}

// A decoder whose audio is no sound (the latent and the state computed into samples as usual, then
// divided by zero or cast to integers) is refused naming the Mimi decoder, never handed on as a frame.
TEST(PocketTtsMimiState, AudioThatIsNotFiniteOrIntegerIsRefusedNamingTheDecoder) {
    const std::string advice = "; the model files are damaged or of another version. Download the model again.";
    struct Row {
        testing::AudioLie lie;
        std::string error;
    };
    for (const Row& r : {Row{testing::AudioLie::notFinite,
                             "The model PocketTTS Mimi decoder returned 1920 of 1920 audio samples that are not finite "
                             "numbers" + advice},
                         Row{testing::AudioLie::integers, "The model PocketTTS Mimi decoder returned its output \"audio\" "
                                                          "as int32 values, not audio samples" + advice}}) {
        platform::ml::testing::TempFolder tmp;
        OnnxModelBuilder b;
        b.input("latent", TensorType::float32, {1, 32})
            .input("upsample_partial", TensorType::float32, {1, 4})
            .constantInt64("repeats", {2}, {1, 60})
            .constantInt64("audio_shape", {3}, {1, 1, 1920})
            .constant("one", {1}, {1.0f})
            .node("Tile", {"latent", "repeats"}, {"tiled"})
            .node("ReduceSum", {"upsample_partial"}, {"upSum"}, {{"keepdims", std::int64_t{1}}})
            .node("Add", {"tiled", "upSum"}, {"summed"})
            .node("Reshape", {"summed", "audio_shape"}, {"computed"})
            .node("Add", {"upsample_partial", "one"}, {"var_3"});
        const auto type = testing::lieAboutAudio(b, "computed", "audio", r.lie);
        b.output("audio", type, {1, 1, 1920}).output("var_3", TensorType::float32, {1, 4});
        b.saveModelFolder(tmp / "mimi.mlmodelc");
        const auto model = platform::ml::Model::load(tmp / "mimi.mlmodelc");
        const auto keys = PocketTtsMimiKeys::discover(*model);
        auto state = synth::loadMimiInitialState(tmp.path(), keys);
        try {
            synth::runMimiDecoder(std::vector<float>(32, 0.25f), state, *model, keys);
            ADD_FAILURE() << "decoded";
        } catch (const SynthesisOutputError& e) {
            EXPECT_EQ(e.what(), r.error);
        }
    }
}

}  // namespace
}  // namespace ostrel
