#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ASR/Parakeet/Streaming/support/ScriptedStreamingModels.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;

void writeWav(const std::filesystem::path& file, const std::vector<float>& samples) {
    ostrel::tool::testing::writeWav(file, samples, false);
}

using ostrel::tool::testing::ToolRun;

ToolRun run(const std::string& args) { return ostrel::tool::testing::runTool("stream " + args); }

// Two seconds of a tone and a scripted end-of-utterance model set (160 ms windows).
class StreamCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::EouModelSetOptions o;
        o.script = {{0, {5, 6}}, {2, {7}}, {4, {1024}}};
        ostrel::testing::writeEouModelSet(tmp / "eou", o);
        std::vector<float> audio(32000);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        writeWav(tmp / "speech.wav", audio);
    }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(StreamCommand, PrintsPartialsTheEndOfUtteranceAndTheFinalText) {
    const auto r = run((tmp / "speech.wav").string() + " --variant parakeet-eou-160ms --model-dir " + (tmp / "eou").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Parakeet EOU 120M (160ms)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] partial: hello\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] partial: hello world\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("] end of utterance: hello world\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final: hello world\n"), std::string::npos) << r.out;
}

TEST_F(StreamCommand, Float16ModelOutputsGiveTheSameWords) {
    ostrel::testing::EouModelSetOptions o;
    o.script = {{0, {5, 6}}, {2, {7}}, {4, {8}}};
    o.float16Outputs = true;
    ostrel::testing::writeEouModelSet(tmp / "eou16", o);
    const auto r =
        run((tmp / "speech.wav").string() + " --variant parakeet-eou-160ms --model-dir " + (tmp / "eou16").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("final: hello world again\n"), std::string::npos) << r.out;
}

TEST_F(StreamCommand, UnknownVariantsAndMissingArgumentsAreUsageErrors) {
    EXPECT_EQ(run((tmp / "speech.wav").string()).status, 2);
    const auto r = run((tmp / "speech.wav").string() + " --variant parakeet-eou-160");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("unknown or unsupported streaming variant parakeet-eou-160"), std::string::npos) << r.out;
    const auto missing = run((tmp / "absent.wav").string() + " --variant nemotron-560ms --model-dir " + tmp.path().string());
    EXPECT_EQ(missing.status, 1);
}
