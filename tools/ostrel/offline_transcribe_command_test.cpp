#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <nlohmann/json.hpp>

#include "ASR/Canary/support/TinyCanary.hpp"
#include "ASR/Cohere/support/TinyCohere.hpp"
#include "ASR/Paraformer/support/TinyParaformer.hpp"
#include "ASR/SenseVoice/support/TinySenseVoice.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

using ostrel::tool::testing::runTool;
using ostrel::tool::testing::writeFloatWav;

class OfflineTranscribeCommand : public ::testing::Test {
protected:
    std::string run(const std::string& engine, const std::vector<float>& audio, const std::string& extra = "",
                    int expectedStatus = 0) {
        writeFloatWav(tmp / "speech.wav", audio);
        const auto r = runTool("transcribe " + (tmp / "speech.wav").string() + " --engine " + engine + " --model-dir " +
                               (tmp / "models").string() + extra);
        EXPECT_EQ(r.status, expectedStatus) << r.out;
        return r.out;
    }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(OfflineTranscribeCommand, Canary) {
    ostrel::testing::writeTinyCanaryModelSet(tmp / "models", "int8");
    EXPECT_EQ(run("canary", ostrel::testing::scriptedWindow({7, 5, 6, 9}, 32000)), "hello world!\n");
    const auto json = nlohmann::json::parse(run("canary", ostrel::testing::scriptedWindow({5}, 32000), " --json"));
    EXPECT_EQ(json["text"], "hello");
    EXPECT_EQ(json["engine"], "canary");
    EXPECT_NE(run("canary", ostrel::testing::scriptedWindow({5}, 32000), " --language de", 2)
                  .find("canary transcribes English only"),
              std::string::npos);
}

TEST_F(OfflineTranscribeCommand, CanaryLongAudioKeepsEveryWord) {
    ostrel::testing::writeTinyCanaryModelSet(tmp / "models", "int8");
    // 25 s, two windows of 20 words each with no run of 4 tokens in common: all 40 words.
    std::vector<int> first, second;
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        first.insert(first.end(), {5, 6});
        second.insert(second.end(), {10, 11});
        expected += "hello world ";
    }
    for (int i = 0; i < 10; ++i) expected += i < 9 ? "again and " : "again and\n";
    std::vector<float> audio(400000, 0.0f);
    ostrel::testing::writeScript(audio, 0, first);
    ostrel::testing::writeScript(audio, 192000, second);
    EXPECT_EQ(run("canary", audio), expected);
}

TEST_F(OfflineTranscribeCommand, Cohere) {
    ostrel::testing::TinyCohereOptions o;
    o.script = std::vector<int>(9, 0);
    o.script.insert(o.script.end(), {10, 11, 12, 16, 3});
    ostrel::testing::writeTinyCohereModelSet(tmp / "models", o);
    std::vector<float> audio(16000);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>((i * 37) % 101) / 101.0f - 0.5f;
    EXPECT_EQ(run("cohere", audio, " --language fr"), "bonjour le monde!\n");
    EXPECT_NE(run("cohere", audio, " --language xx", 2).find("cohere does not know the language xx"), std::string::npos);
}

TEST_F(OfflineTranscribeCommand, ParaformerWithTimestamps) {
    ostrel::testing::TinyParaformerOptions o;
    o.script = {3, 4, 7, 8};
    ostrel::testing::writeTinyParaformerModelSet(tmp / "models", "fp16", o);
    std::vector<float> alphas(20, 0.0f);
    for (int j : {2, 6, 10, 14}) alphas[static_cast<std::size_t>(j)] = 1.0f;
    const auto audio = ostrel::testing::weightedFrames(alphas, 0.5f);
    EXPECT_EQ(run("paraformer", audio), "\u4F60\u597Dhel@@lo\n");
    const auto lines = run("paraformer", audio, " --timestamps");
    EXPECT_NE(lines.find("\u4F60\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\thello\n"), std::string::npos) << lines;
}

TEST_F(OfflineTranscribeCommand, SenseVoiceWithALanguageId) {
    ostrel::testing::writeTinySenseVoiceModelSet(tmp / "models", "int8");
    EXPECT_EQ(run("sensevoice", ostrel::testing::framesOfIds({5, 6, 0, 8}), " --language 4"), "[4][15] hello world\n");
    EXPECT_EQ(run("sensevoice", ostrel::testing::framesOfIds({8})), "[0][15] world\n");
    EXPECT_NE(run("sensevoice", ostrel::testing::framesOfIds({8}), " --language en", 2).find("language id as a number"),
              std::string::npos);
}

TEST_F(OfflineTranscribeCommand, BadInvocations) {
    EXPECT_NE(run("whisper", {0.0f}, "", 2).find("unknown engine whisper"), std::string::npos);
    EXPECT_NE(run("canary", {0.0f}, "", 1).find("holds no Canary model set"), std::string::npos);
    EXPECT_NE(run("canary", {0.0f}, " --timestamps", 2).find("--timestamps is for --engine paraformer"), std::string::npos);
}

}  // namespace
