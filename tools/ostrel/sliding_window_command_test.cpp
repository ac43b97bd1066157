#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <string>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

using ostrel::tool::testing::runTool;

// 20 s of scripted speech for the tiny model set: "hello" at 1.6 s, "world" at 11.2 s, "again"
// at 18.4 s. With 10 s chunks the windows 0 to 12 s and (at the end) 8 to 20 s start on whole
// encoder frames, as the scripted model needs, and each hears new words.
class SlidingWindowStream : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeTinyModelSet(tmp / "set", {});
        const auto audio = ostrel::testing::scriptedAudio(
            {{20, 5, 1, 0.9f}, {21, 6, 1, 0.9f}, {140, 7, 1, 0.9f}, {230, 8, 1, 0.9f}}, 1024, 320000);
        ostrel::tool::testing::writeWav(tmp / "speech.wav", audio, true);
    }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(SlidingWindowStream, PrintsEachWindowsUpdateAndTheFinalText) {
    const auto r = runTool("stream " + (tmp / "speech.wav").string() + " --sliding-window --chunk 10 --model-dir " +
                           (tmp / "set").string(), " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("confirmed (0.90): hello world\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("again\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final: hello world again\n"), std::string::npos) << r.out;
}

TEST_F(SlidingWindowStream, BadInputIsReportedClearly) {
    EXPECT_EQ(runTool("stream --sliding-window").status, 2);
    const auto missing = runTool("stream " + (tmp / "nothing.wav").string() + " --sliding-window --model-dir " +
                                 (tmp / "set").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("no such file"), std::string::npos) << missing.out;
    const auto noSet = runTool("stream " + (tmp / "speech.wav").string() + " --sliding-window --model-dir " +
                               tmp.path().string());
    EXPECT_EQ(noSet.status, 1);
    EXPECT_EQ(noSet.out.rfind("ostrel: No complete Parakeet TDT v3 model set in " + tmp.path().string() + " (missing ", 0), 0u)
        << noSet.out;
    // A chunk that would never move the window on is refused before anything loads.
    for (const char* chunk : {"0", "-1", "nan"}) {
        const auto bad = runTool("stream " + (tmp / "speech.wav").string() + " --sliding-window --chunk " + chunk +
                                 " --model-dir " + (tmp / "set").string());
        EXPECT_EQ(bad.status, 1) << chunk;
        EXPECT_NE(bad.out.find("Invalid configuration: chunkSeconds = "), std::string::npos) << bad.out;
    }
    EXPECT_EQ(runTool("stream " + (tmp / "speech.wav").string() + " --sliding-window --chunk 1s").status, 2);
}

}  // namespace
