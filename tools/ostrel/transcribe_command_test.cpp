#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "wav_reader.hpp"

namespace {

struct Run {
    int status;
    std::string out;
};

Run run(const std::string& args) {
    const std::string command = std::string(OSTREL_TOOL) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
    const int status = pclose(pipe);
    return {WEXITSTATUS(status), out};
}

class TranscribeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeTinyModelSet(tmp / "models", {});
        ostrel::tool::writeWav16kMonoFloat(
            tmp / "hello.wav",
            ostrel::testing::scriptedAudio({{2, 5, 1, 0.9f}, {3, 6, 2, 0.8f}, {8, 7, 4, 0.7f}}, 1024, 16000));
    }
    std::string args(const std::string& extra) const {
        return "transcribe " + (tmp / "hello.wav").string() + " --model-dir " + (tmp / "models").string() + extra;
    }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(TranscribeCommand, PrintsTheTranscript) {
    const auto r = run(args(""));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("hello world\n"), std::string::npos) << r.out;
}

TEST_F(TranscribeCommand, JsonHasTokensWithTimesAndConfidences) {
    const auto r = run(args(" --json"));
    ASSERT_EQ(r.status, 0) << r.out;
    const auto start = r.out.find('{');
    ASSERT_NE(start, std::string::npos);
    const auto j = nlohmann::json::parse(r.out.substr(start));
    EXPECT_EQ(j["text"], "hello world");
    ASSERT_EQ(j["tokenTimings"].size(), 3u);
    EXPECT_EQ(j["tokenTimings"][2]["token"], " world");
    EXPECT_DOUBLE_EQ(j["tokenTimings"][2]["startTime"].get<double>(), 7 * 0.08);
    EXPECT_NEAR(j["tokenTimings"][0]["confidence"].get<double>(), 0.9, 1e-6);
}

TEST_F(TranscribeCommand, ClearErrorsForBadInput) {
    ostrel::tool::writeWav16kMonoFloat(tmp / "short.wav", std::vector<float>(1000));
    auto r = run("transcribe " + (tmp / "short.wav").string() + " --model-dir " + (tmp / "models").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Must be at least 300ms"), std::string::npos) << r.out;
    ostrel::tool::writeWav16kMonoFloat(tmp / "long.wav", std::vector<float>(240001));
    r = run("transcribe " + (tmp / "long.wav").string() + " --model-dir " + (tmp / "models").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not supported yet"), std::string::npos) << r.out;
    r = run("transcribe " + (tmp / "hello.wav").string() + " --model-dir " + (tmp / "nothing").string());
    EXPECT_EQ(r.status, 1);
    r = run("transcribe");
    EXPECT_EQ(r.status, 2);
}

}  // namespace
