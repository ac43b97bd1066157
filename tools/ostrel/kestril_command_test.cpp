// Runs `ostrel speak --engine kestril` as a user would, on a cache of scripted models.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "TTS/Kestril/support/KestrilFixtures.hpp"
#include "TTS/StyleTTS2/support/StyleTTS2Fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::ToolRun;

class KestrilCommandTest : public ::testing::Test {
protected:
    KestrilCommandTest() {
        if (const char* old = std::getenv("HOME")) oldHome_ = old;
        ::setenv("HOME", dir_.path().c_str(), 1);
        const fs::path models = dir_.path() / ".cache" / "ostrel" / "Models";
        ostrel::testing::writeKestrilModels(models / "kestril-v2-coreml" / "micro");
        ostrel::testing::writeKokoroAssets(models / "kokoro");
    }
    ~KestrilCommandTest() override {
        if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
        else ::unsetenv("HOME");
    }
    ToolRun speak(const std::string& args) {
        return ostrel::tool::testing::runTool("speak " + args + " --engine kestril --offline --cpu");
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    platform::ml::testing::TempFolder dir_;
    std::optional<std::string> oldHome_;
};

TEST_F(KestrilCommandTest, SpeaksTextIntoA24kHzWav) {
    const auto r = speak("\"Hello world.\" -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("phonemes: h\u0259lo\u028A w\u025Cld .\n"), std::string::npos) << r.out;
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

TEST_F(KestrilCommandTest, IpaInputAndErrors) {
    const auto ipa = speak("h\u0259lo\u028A --ipa --seed 3 -o " + path("ipa.wav"));
    ASSERT_EQ(ipa.status, 0) << ipa.out;
    EXPECT_EQ(ipa.out.find("phonemes:"), std::string::npos) << ipa.out;

    const auto nano = speak("hello --voice nano -o " + path("n.wav"));  // not in the cache, and offline
    EXPECT_EQ(nano.status, 1);
    EXPECT_NE(nano.out.find("ostrel speak: the model set Brenvale/kestril-v2-coreml/nano"), std::string::npos) << nano.out;
    EXPECT_NE(nano.out.find("Kestril model download failed: "), std::string::npos) << nano.out;
    EXPECT_NE(nano.out.find("Give a local copy with --model-dir DIR."), std::string::npos) << nano.out;

    EXPECT_EQ(speak("hello --voice Micro -o " + path("x.wav")).status, 2);
    EXPECT_EQ(speak("hello --language de -o " + path("x.wav")).status, 2);
    EXPECT_EQ(speak("hello").status, 2);
    const auto nothing = speak("123 --ipa -o " + path("x.wav"));
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.out.find("synthesis produced no audio"), std::string::npos) << nothing.out;
}

}  // namespace
