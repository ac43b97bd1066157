#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <array>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include <fstream>

namespace {

using ostrel::tool::testing::writeFloatWav;

using ostrel::tool::testing::ToolRun;

ToolRun run(const std::string& args) { return ostrel::tool::testing::runTool(args); }

class TranscribeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeTinyModelSet(tmp / "models", {});
        writeFloatWav(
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

TEST_F(TranscribeCommand, TranscribesAudioLongerThanOneWindow) {
    // 25 s: decoded in overlapping chunks, each word once.
    writeFloatWav(tmp / "long.wav",
                  ostrel::testing::scriptedAudio({{2, 5, 1, 1}, {3, 6, 1, 1}, {170, 7, 1, 1}, {300, 10, 1, 1}}, 1024,
                                                 400000));
    const auto r = run("transcribe " + (tmp / "long.wav").string() + " --model-dir " + (tmp / "models").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("hello world ok"), std::string::npos) << r.out;
    // Above the streaming threshold (480,000 samples) the file is read disk-backed.
    writeFloatWav(tmp / "longer.wav",
                  ostrel::testing::scriptedAudio({{2, 5, 1, 1}, {3, 6, 1, 1}, {380, 8, 1, 1}}, 1024, 500000));
    const auto d = run("transcribe " + (tmp / "longer.wav").string() + " --model-dir " + (tmp / "models").string());
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_NE(d.out.find("hello again"), std::string::npos) << d.out;
}

TEST_F(TranscribeCommand, AVocabularyTermIsWrittenOverTheWordItSoundsLike) {
    // The CTC model hears "halo" where the recogniser wrote "hello": the two share the audio, the
    // CTC logits 29 samples at every 1,000, the recogniser's decisions 3 samples at every 1,280.
    using namespace ostrel::testing;
    TinyCtcOptions options;
    options.pieces = letterPieces();
    writeTinyCtcModelSet(tmp / "ctc", options);
    std::vector<PlantedToken> planted;
    int frame = 3;
    for (const int id : spelt("halo")) planted.push_back({frame++, id});
    auto audio = plantedAudio(planted, 16000, 240, 29);
    const auto scripted = scriptedAudio({{2, 5, 1, 0.9f}, {3, 6, 2, 0.8f}, {8, 7, 4, 0.7f}}, 1024, 16000);
    for (std::size_t f = 0; f * 1280 + 2 < audio.size(); ++f)
        for (std::size_t k = 0; k < 3; ++k) audio[f * 1280 + k] = scripted[f * 1280 + k];
    writeFloatWav(tmp / "halo.wav", audio);
    std::ofstream(tmp / "terms.txt") << "Halo\n";
    const std::string common = "transcribe " + (tmp / "halo.wav").string() + " --model-dir " + (tmp / "models").string() +
                               " --vocabulary " + (tmp / "terms.txt").string() + " --ctc-model-dir " + (tmp / "ctc").string();
    const auto plain = run(common);
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(("\n" + plain.out).find("\nHalo world\n"), std::string::npos) << plain.out;  // a line of its own
    const auto json = run(common + " --json");
    ASSERT_EQ(json.status, 0) << json.out;
    const auto start = json.out.find("{\n");
    ASSERT_NE(start, std::string::npos) << json.out;
    const auto j = nlohmann::json::parse(json.out.substr(start));
    EXPECT_EQ(j["text"], "Halo world");
    EXPECT_EQ(j["replacements"][0]["original"], "hello");
    EXPECT_EQ(j["ctcDetectedTerms"][0], "Halo");
}

TEST_F(TranscribeCommand, ClearErrorsForBadInput) {
    writeFloatWav(tmp / "short.wav", std::vector<float>(1000));
    auto r = run("transcribe " + (tmp / "short.wav").string() + " --model-dir " + (tmp / "models").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Must be at least 300ms"), std::string::npos) << r.out;
    r = run("transcribe " + (tmp / "hello.wav").string() + " --model-dir " + (tmp / "nothing").string());
    EXPECT_EQ(r.status, 1);
    r = run("transcribe");
    EXPECT_EQ(r.status, 2);
}

// Too little audio is the file's fault: the one line names the file, with or without --json,
// and nothing reaches standard output. 4800 samples (300 ms) is the least that transcribes.
TEST_F(TranscribeCommand, TooLittleAudioIsOneLineNamingTheFile) {
    struct Case {
        const char* name;
        std::size_t samples;
        const char* extra;
    } cases[] = {{"no samples.wav", 0, ""}, {"tenth.wav", 1600, ""}, {"just under.wav", 4799, " --json"}};
    for (const auto& c : cases) {
        const auto file = tmp / c.name;
        writeFloatWav(file, std::vector<float>(c.samples, 0.25f));
        const auto r = ostrel::tool::testing::runTool(
            "transcribe '" + file.string() + "' --model-dir " + (tmp / "models").string() + c.extra, " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, "ostrel: " + file.string() +
                             ": Invalid audio data provided. Must be at least 300ms of 16kHz audio.\n");
        const auto out = ostrel::tool::testing::runTool(
            "transcribe '" + file.string() + "' --model-dir " + (tmp / "models").string() + c.extra, " 2>/dev/null");
        EXPECT_EQ(out.out, "") << c.name;
    }
    const auto enough = tmp / "enough.wav";
    writeFloatWav(enough, std::vector<float>(4800, 0.25f));
    const auto r = run("transcribe '" + enough.string() + "' --model-dir " + (tmp / "models").string() + " --json");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out.substr(r.out.find('{')))["duration"], 0.3) << r.out;
}

}  // namespace
