// Runs `ostrel speak --engine supertonic` as a user would, on a cache of scripted models.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "TTS/Supertonic3/support/Supertonic3Fixtures.hpp"

namespace {

namespace fs = std::filesystem;

class SupertonicCommandTest : public ::testing::Test {
protected:
    SupertonicCommandTest() {
        if (const char* old = std::getenv("HOME")) oldHome_ = old;
        ::setenv("HOME", dir_.path().c_str(), 1);
        ostrel::testing::writeSupertonic3Repo(dir_.path() / ".cache" / "ostrel" / "Models" / "supertonic-3");
    }
    ~SupertonicCommandTest() override {
        if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
        else ::unsetenv("HOME");
    }
    ostrel::tool::testing::ToolRun speak(const std::string& args) {
        return ostrel::tool::testing::runTool("speak " + args + " --engine supertonic --offline --cpu");
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    platform::ml::testing::TempFolder dir_;
    std::optional<std::string> oldHome_;
};

TEST_F(SupertonicCommandTest, SpeaksIntoA44kHzWav) {
    const auto r = speak("\"Guten Tag.\" --voice f2 --language de --steps 2 --speed 1 -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("wrote " + path("out.wav") + ": 44100 samples at 44100 Hz (1.00 s predicted, voice F2, language de)"),
              std::string::npos)
        << r.out;
    std::ifstream in(path("out.wav"), std::ios::binary);
    std::string header(44, '\0');
    in.read(header.data(), 44);
    const auto rate = std::uint32_t(std::uint8_t(header[24])) | std::uint32_t(std::uint8_t(header[25])) << 8 |
                      std::uint32_t(std::uint8_t(header[26])) << 16;
    EXPECT_EQ(rate, 44100u);
}

// A word longer than an encoder row is spoken (its row cut at 128), and a text may start with "-"
// after "--".
TEST_F(SupertonicCommandTest, AnOverlongWordAndADashedTextAreSpoken) {
    const auto word = speak("'" + std::string(130, 'a') + "' --steps 1 -o " + path("long.wav"));
    EXPECT_EQ(word.status, 0) << word.out;
    EXPECT_NE(word.out.find("wrote " + path("long.wav") + ": "), std::string::npos) << word.out;
    const auto dashed = ostrel::tool::testing::runTool("speak --engine supertonic --offline --cpu --steps 1 -o " +
                                                       path("dash.wav") + " -- '-20 degrees'");
    EXPECT_EQ(dashed.status, 0) << dashed.out;
    EXPECT_NE(dashed.out.find("wrote " + path("dash.wav")), std::string::npos) << dashed.out;
}

TEST_F(SupertonicCommandTest, Errors) {
    const auto upper = speak("Hello --language EN -o " + path("x.wav"));
    EXPECT_EQ(upper.status, 1);
    EXPECT_NE(upper.out.find("ostrel speak: Supertonic3 unsupported language 'EN'."), std::string::npos) << upper.out;
    EXPECT_EQ(speak("Hello --voice X9 -o " + path("x.wav")).status, 2);
    EXPECT_EQ(speak("Hello --steps -1 -o " + path("x.wav")).status, 2);
    EXPECT_EQ(speak("Hello").status, 2);
}

}  // namespace
