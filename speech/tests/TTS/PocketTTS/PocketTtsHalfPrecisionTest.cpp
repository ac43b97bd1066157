// PocketTTS over models whose caches are 16-bit floats, and the files it writes where it is told to.

#include <gtest/gtest.h>

#include <cmath>

#include "TTS/PocketTTS/support/PocketTtsPackFixture.hpp"
#include "speech/TTS/PocketTTS/PocketTtsSynthesizer.hpp"
#include "speech/TTS/PocketTTS/PocketTtsVoiceCloner.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
namespace synth = PocketTtsSynthesizer;

std::vector<synth::AudioFrame> halfFrames(PocketTtsManager& m, const std::string& text) {
    return synth::withModelStore<std::vector<synth::AudioFrame>>(m.modelStore(), [&] {
        return synth::synthesizeStreaming(text, std::string("alba"), 0.7f, 11, 20, PocketTtsLanguage::english).collect();
    });
}

struct HalfRole {
    const char* name;
    testing::TinyPackOptions options;
};

class PocketTtsHalfPrecisionTest : public testing::PocketTtsPackFixture,
                                   public ::testing::WithParamInterface<HalfRole> {};

// The state holds each cache in the type the model returns it in and hands it on to the next model
// in the type that one reads; the frames are those of the 32-bit pack to within 16-bit rounding, two
// short chunks of five frames (the second chunk starts again from the voice's rows).
TEST_P(PocketTtsHalfPrecisionTest, FramesMatchTheFullPrecisionPack) {
    const std::string text = "Aaaa bbbb. Cccc dddd.";
    const auto reference = halfFrames(manager(), text);
    const auto half = halfFrames(manager(GetParam().options), text);
    ASSERT_EQ(half.size(), reference.size());
    ASSERT_GT(half.size(), 4u);
    for (std::size_t k = 0; k < half.size(); ++k) {
        ASSERT_EQ(half[k].chunkIndex, reference[k].chunkIndex);
        ASSERT_EQ(half[k].samples.size(), reference[k].samples.size());
        for (std::size_t j : {std::size_t{0}, std::size_t{5}, std::size_t{31}, std::size_t{1919}}) {
            const double want = reference[k].samples[j];
            ASSERT_NEAR(half[k].samples[j], want, 1e-2 * std::max(1.0, std::abs(want))) << "frame " << k << " sample " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, PocketTtsHalfPrecisionTest,
                         ::testing::Values(HalfRole{"Conditioning", {.float16Conditioning = true}},
                                           HalfRole{"FlowLMStep", {.float16Step = true}},
                                           HalfRole{"MimiState", {.float16MimiState = true}},
                                           HalfRole{"Every", {.float16Conditioning = true,
                                                              .float16Step = true,
                                                              .float16MimiState = true}}),
                         [](const ::testing::TestParamInfo<HalfRole>& info) { return std::string(info.param.name); });

class PocketTtsOutputFolderTest : public testing::PocketTtsPackFixture {};

// A file written where the caller says: a folder that does not exist is an error that names it, and
// is not made.
TEST_F(PocketTtsOutputFolderTest, AMissingFolderIsAnErrorAndIsNotCreated) {
    auto& m = manager();
    const fs::path folder = tmp / "nowhere";
    try {
        m.synthesizeToFile("Hello", folder / "speech.wav");
        FAIL() << "written";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::errc::no_such_file_or_directory));
        EXPECT_NE(std::string(e.what()).find("cannot write synthesized audio: the folder " + folder.string() +
                                             " does not exist"),
                  std::string::npos)
            << e.what();
    }
    PocketTtsVoiceData voice;
    voice.audioPrompt.assign(1024, 0.5f);
    voice.promptLength = 1;
    EXPECT_THROW(PocketTtsVoiceCloner::save(voice, folder / "me.voice"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(folder));
    // A file name without a folder goes to the working folder, as it always has.
    PocketTtsVoiceCloner::save(voice, tmp / "me.voice");
    EXPECT_EQ(fs::file_size(tmp / "me.voice"), 4096u);
}

}  // namespace
}  // namespace ostrel
