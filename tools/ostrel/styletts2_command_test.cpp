// Runs `ostrel speak --engine styletts2` as a user would, on a cache of scripted models.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "TTS/StyleTTS2/support/StyleTTS2Fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::ToolRun;

class StyleTTS2CommandTest : public ::testing::Test {
protected:
    StyleTTS2CommandTest() {
        if (const char* old = std::getenv("HOME")) oldHome_ = old;
        ::setenv("HOME", dir_.path().c_str(), 1);
        const fs::path models = dir_.path() / ".cache" / "ostrel" / "Models";
        ostrel::testing::writeStyleTTS2Models(models / "styletts2");
        ostrel::testing::writeKokoroAssets(models / "kokoro");
        ostrel::testing::writeReferenceWav(dir_ / "ref.wav", 0.5, 16000);
    }
    ~StyleTTS2CommandTest() override {
        if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
        else ::unsetenv("HOME");
    }
    ToolRun speak(const std::string& args) {
        return ostrel::tool::testing::runTool("speak " + args + " --engine styletts2 --offline --cpu");
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    platform::ml::testing::TempFolder dir_;
    std::optional<std::string> oldHome_;
};

TEST_F(StyleTTS2CommandTest, SpeaksTextIntoA24kHzWav) {
    const auto r = speak("\"Hello, world.\" --reference " + path("ref.wav") + " -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("phonemes: h\u0259lo\u028A , w\u025Cld .\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote " + path("out.wav") + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" samples at 24000 Hz ("), std::string::npos) << r.out;

    std::ifstream in(path("out.wav"), std::ios::binary);
    std::string header(44, '\0');
    in.read(header.data(), 44);
    ASSERT_EQ(header.substr(0, 4), "RIFF");
    const auto rate = std::uint32_t(std::uint8_t(header[24])) | std::uint32_t(std::uint8_t(header[25])) << 8 |
                      std::uint32_t(std::uint8_t(header[26])) << 16;
    EXPECT_EQ(rate, 24000u);
    EXPECT_GT(fs::file_size(path("out.wav")), 44u);
}

TEST_F(StyleTTS2CommandTest, ErrorsAreReported) {
    const auto noReference = speak("\"Hello\" -o " + path("out.wav"));
    EXPECT_EQ(noReference.status, 2);
    EXPECT_NE(noReference.out.find("usage:"), std::string::npos) << noReference.out;

    std::ofstream(dir_ / "junk.wav") << "not audio";
    const auto junk = speak("\"Hello\" --reference " + path("junk.wav") + " -o " + path("out.wav"));
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.out.find("ostrel speak: StyleTTS2 reference audio could not be loaded: "), std::string::npos)
        << junk.out;
    EXPECT_FALSE(fs::exists(path("out.wav")));

    const auto tooLong = speak(std::string(300, 'a') + " --ipa --reference " + path("ref.wav") + " -o " + path("out.wav"));
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_NE(tooLong.out.find("No StyleTTS2 token-axis bucket fits 301 tokens (max bucket = 256)."), std::string::npos)
        << tooLong.out;

    // The front end's phoneme listing stays what it was.
    const auto listing = ostrel::tool::testing::runTool("speak --phonemes hello --engine styletts2");
    EXPECT_EQ(listing.status, 0) << listing.out;
    EXPECT_NE(listing.out.find("text: hello"), std::string::npos) << listing.out;

    const auto badAlpha = speak("\"Hello\" --alpha 2 --reference " + path("ref.wav") + " -o " + path("out.wav"));
    EXPECT_EQ(badAlpha.status, 2);
}

// Decoders that give no sound leave no WAV: ten samples a chunk are all cut as the tail, and
// infinite ones are refused naming the decoder.
TEST_F(StyleTTS2CommandTest, AudioThatIsNoSoundWritesNoFile) {
    const fs::path models = dir_.path() / ".cache" / "ostrel" / "Models" / "styletts2";
    ostrel::testing::StyleTTS2ModelOptions tenSamples;
    tenSamples.fixedSamples = 10;
    ostrel::testing::writeStyleTTS2Models(models, tenSamples);
    const auto silent = speak("\"Hello world.\" --reference " + path("ref.wav") + " -o " + path("out.wav"));
    EXPECT_EQ(silent.status, 1);
    EXPECT_NE(silent.out.find("ostrel speak: the engine gave no audio for this text; " + path("out.wav") +
                              " was not written\n"),
              std::string::npos)
        << silent.out;

    ostrel::testing::StyleTTS2ModelOptions infinite;
    infinite.audioLie = ostrel::testing::AudioLie::notFinite;
    ostrel::testing::writeStyleTTS2Models(models, infinite);
    const auto noise = speak("\"Hello world.\" --reference " + path("ref.wav") + " -o " + path("out.wav"));
    EXPECT_EQ(noise.status, 1);
    EXPECT_NE(noise.out.find("ostrel speak: The model StyleTTS2 decoder_upsample returned "), std::string::npos)
        << noise.out;
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

}  // namespace
