// Runs `ostrel speak --engine neutts` on a warm synthesis cache of scripted models.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

#include "TTS/NeuTts/support/TinyNeuTts.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runCommand;
using ostrel::tool::testing::ToolRun;

class NeuTtsSpeakCommandTest : public ::testing::Test {
protected:
    NeuTtsSpeakCommandTest() { ostrel::testing::neutts::writeRepo(home.path() / ".cache/ostrel/Models/neutts-2e"); }
    // The hub address points at a closed local port: nothing leaves the machine.
    ToolRun run(const std::string& args) {
        const std::string env = "env HOME=" + home.path().string() + " REGISTRY_URL=http://127.0.0.1:9 ";
        return runCommand(env + std::string(OSTREL_TOOL) + " speak " + args + " 2>&1");
    }
    std::string out() const { return (home / "out.wav").string(); }

    platform::ml::testing::TempFolder home;
};

TEST_F(NeuTtsSpeakCommandTest, SpeakerAndEmotionGiveA24kHzWav) {
    const auto r = run("'Hello world' --engine neutts --speaker paul --emotion happy --top-k 1 -o " + out());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("speaker: paul, emotion: happy"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("at 24000 Hz"), std::string::npos) << r.out;
    EXPECT_GT(fs::file_size(home / "out.wav"), 44u);
}

TEST_F(NeuTtsSpeakCommandTest, OfflineUsesTheCachedModels) {
    const auto r = run("'Hello world' --engine neutts --offline --top-k 1 -o " + out());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("at 24000 Hz"), std::string::npos) << r.out;
    fs::remove_all(home / ".cache/ostrel/Models/neutts-2e");
    const auto missing = run("'Hello world' --engine neutts --offline -o " + out());
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_EQ(missing.out.find("unexpected argument"), std::string::npos) << missing.out;
}

TEST_F(NeuTtsSpeakCommandTest, BadNamesAndNumbersAreRefused) {
    auto r = run("Hi --engine neutts --speaker Emily -o " + out());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unknown speaker 'Emily'. Available: emily, paul, sophie, steven"), std::string::npos) << r.out;
    r = run("Hi --engine neutts --emotion calm -o " + out());
    EXPECT_NE(r.out.find("Unknown emotion 'calm'"), std::string::npos) << r.out;
    r = run("Hi --engine neutts --top-k 0 -o " + out());
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(home / "out.wav"));
}

}  // namespace
