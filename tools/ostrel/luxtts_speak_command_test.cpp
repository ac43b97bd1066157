// Runs `ostrel speak --engine luxtts` on a warm synthesis cache of scripted models.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

#include "TTS/LuxTts/support/TinyLuxTts.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runCommand;
using ostrel::tool::testing::ToolRun;

class LuxTtsSpeakCommandTest : public ::testing::Test {
protected:
    LuxTtsSpeakCommandTest() {
        ostrel::testing::luxtts::writeRepo(home.path() / ".cache/ostrel/Models/luxtts");
        ostrel::testing::luxtts::writePrompt(home / "ref.wav", 100 * 256 - 128, 0.2f);
    }
    // The hub address points at a closed local port: nothing leaves the machine.
    ToolRun run(const std::string& args) {
        const std::string env = "env HOME=" + home.path().string() + " REGISTRY_URL=http://127.0.0.1:9 ";
        return runCommand(env + std::string(OSTREL_TOOL) + " speak " + args + " 2>&1");
    }
    std::string path(const std::string& name) const { return (home / name).string(); }

    platform::ml::testing::TempFolder home;
};

TEST_F(LuxTtsSpeakCommandTest, PhonemesInTheReferenceVoiceAt48kHz) {
    const auto r = run("--phonemes-in 'ab\u02C8\u0259' --engine luxtts --reference " + path("ref.wav") +
                       " --reference-phonemes ab -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("frames: prompt 100, generated 200"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote " + path("out.wav") + ": 101888 samples at 48000 Hz"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(home / "out.wav"), 44u + 101888u * 2u);
}

TEST_F(LuxTtsSpeakCommandTest, OfflineUsesTheCachedModels) {
    const auto r = run("--phonemes-in ab --engine luxtts --offline --reference " + path("ref.wav") +
                       " --reference-phonemes ab -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("wrote " + path("out.wav")), std::string::npos) << r.out;
}

TEST_F(LuxTtsSpeakCommandTest, EnglishTextThroughTheShippedFrontEnd) {
    // The tiny token table knows "a", "b", "ə" and the stress mark: "about" keeps ə, ˈ and b.
    const auto r = run("'about' --engine luxtts --reference " + path("ref.wav") + " --reference-text 'a b' -o " +
                       path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("at 48000 Hz"), std::string::npos) << r.out;
}

TEST_F(LuxTtsSpeakCommandTest, MissingInputsAreExplained) {
    auto r = run("'Hello' --engine luxtts --reference " + path("ref.wav") + " -o " + path("out.wav"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--reference-text WORDS"), std::string::npos) << r.out;
    r = run("--phonemes-in ab --engine luxtts --reference " + path("none.wav") + " --reference-phonemes ab -o " +
            path("out.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("LuxTTS prompt audio invalid: cannot load " + path("none.wav")), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(home / "out.wav"));
}

}  // namespace
