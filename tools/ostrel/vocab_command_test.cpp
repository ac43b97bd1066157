#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::testing::PlantedToken;

void writeText(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

using ostrel::tool::testing::writeFloatWav;

using ostrel::tool::testing::ToolRun;

// Standard output alone, or with standard error (where log lines also go) when asked.
ToolRun run(const std::string& args, bool withErrors = false) {
    return ostrel::tool::testing::runTool(args, withErrors ? " 2>&1" : " 2>/dev/null");
}

class VocabularyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace ostrel::testing;
        writeTinyCtcModelSet(tmp / "ctc");
        writeText(tmp / "terms.txt", "# project words\r\ndata: dayta\r\ngrid\r\ndig\r\n");
        // "data" at 0.5 s, "dig" at 2 s, "grid" at 3 s.
        writeFloatWav(tmp / "speech.wav",
                      plantedAudio({{8, markData}, {32, markD}, {33, i}, {34, g}, {48, markGrid}}, 64000));
        writeText(tmp / "lm.arpa", "\\data\\\n\\1-grams:\n-1 data\n-1 dig\n-1 grid\n\\end\\\n");
    }
    std::string path(const std::string& name) const { return (tmp / name).string(); }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(VocabularyCommands, VocabPrintsTermsAndTheirCtcIds) {
    const ToolRun plain = run("vocab " + path("terms.txt"));
    EXPECT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(plain.out,
              "3 terms (alpha 0.50, minCtcScore -12.00, minSimilarity 0.52, minCombinedConfidence 0.54, minTermLength 3)\n"
              "data (aliases: dayta) weight 10\ngrid weight 10\ndig weight 10\n");
    const ToolRun ids = run("vocab " + path("terms.txt") + " --ctc-model-dir " + path("ctc"));
    EXPECT_EQ(ids.status, 0) << ids.out;
    EXPECT_NE(ids.out.find("dig weight 10 ctc [8 5 4]\n"), std::string::npos) << ids.out;
    const ToolRun json = run("vocab " + path("terms.txt") + " --json");
    EXPECT_EQ(nlohmann::json::parse(json.out)["terms"][0]["aliases"][0], "dayta");
}

TEST_F(VocabularyCommands, SpotFindsThePlantedTermsAndTimes) {
    const ToolRun r = run("spot " + path("speech.wav") + " --vocabulary " + path("terms.txt") + " --ctc-model-dir " +
                      path("ctc") + " --min-score -5 --json");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["frames"], 64);
    ASSERT_EQ(j["detections"].size(), 3u);
    EXPECT_EQ(j["detections"][0]["term"], "data");
    EXPECT_DOUBLE_EQ(j["detections"][0]["startTime"].get<double>(), 0.5);
    EXPECT_EQ(j["detections"][1]["term"], "grid");
    EXPECT_DOUBLE_EQ(j["detections"][1]["startTime"].get<double>(), 3.0);
    EXPECT_EQ(j["detections"][2]["term"], "dig");
    EXPECT_DOUBLE_EQ(j["detections"][2]["endTime"].get<double>(), 35.0 / 16);
}

TEST_F(VocabularyCommands, CtcDecodeGreedyAndWithALanguageModel) {
    const ToolRun greedy = run("ctc-decode " + path("speech.wav") + " --ctc-model-dir " + path("ctc"));
    EXPECT_EQ(greedy.status, 0) << greedy.out;
    EXPECT_EQ(greedy.out, "data dig grid\n");
    const ToolRun beam = run("ctc-decode " + path("speech.wav") + " --ctc-model-dir " + path("ctc") + " --lm " + path("lm.arpa") +
                         " --beam 4");
    EXPECT_EQ(beam.status, 0) << beam.out;
    EXPECT_EQ(beam.out, "data dig grid\n");
}

TEST_F(VocabularyCommands, AFolderIsRefusedAsAVocabularyOrALanguageModel) {
    fs::create_directory(tmp / "folder");
    const std::string folder = path("folder");
    const ToolRun vocab = run("vocab " + folder, true);
    EXPECT_EQ(vocab.status, 1) << vocab.out;
    EXPECT_EQ(vocab.out, "ostrel: Cannot read vocabulary file: " + folder + "\n");
    const ToolRun spot = run("spot " + path("speech.wav") + " --vocabulary " + folder + " --ctc-model-dir " + path("ctc"), true);
    EXPECT_EQ(spot.status, 1) << spot.out;
    EXPECT_NE(spot.out.find("ostrel: Cannot read vocabulary file: " + folder + "\n"), std::string::npos) << spot.out;
    const ToolRun lm = run("ctc-decode " + path("speech.wav") + " --ctc-model-dir " + path("ctc") + " --lm " + folder, true);
    EXPECT_EQ(lm.status, 1) << lm.out;
    EXPECT_NE(lm.out.find("ostrel: Cannot open ARPA file: " + folder + "\n"), std::string::npos) << lm.out;
}

TEST_F(VocabularyCommands, ZeroLengthAudioDecodesToNothing) {
    writeFloatWav(tmp / "empty.wav", {});
    for (const std::string& extra : std::vector<std::string>{"", " --beam 4", " --lm " + path("lm.arpa")}) {
        const ToolRun r = run("ctc-decode " + path("empty.wav") + " --ctc-model-dir " + path("ctc") + extra, true);
        EXPECT_EQ(r.status, 0) << extra << "\n" << r.out;
        EXPECT_EQ(r.out, "\n") << extra;
    }
    const ToolRun spot = run("spot " + path("empty.wav") + " --vocabulary " + path("terms.txt") + " --ctc-model-dir " + path("ctc"));
    EXPECT_EQ(spot.status, 0) << spot.out;
    EXPECT_EQ(spot.out, "0 detections in 0 frames of 0.0 ms\n");
}

TEST_F(VocabularyCommands, BadInputGivesAClearMessage) {
    EXPECT_EQ(run("spot " + path("speech.wav")).status, 2);
    const ToolRun missing = run("vocab " + path("nothing.txt"), true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("no such file"), std::string::npos);
    writeText(tmp / "bad.json", "{\"terms\": 3}");
    const ToolRun bad = run("vocab " + path("bad.json"), true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("\"terms\" must be an array of term objects"), std::string::npos) << bad.out;
    EXPECT_EQ(run("ctc-decode " + path("speech.wav") + " --beam wide --ctc-model-dir " + path("ctc")).status, 2);
}

}  // namespace
