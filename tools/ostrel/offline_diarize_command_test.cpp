#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Diarizer/support/ScriptedOfflineModels.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::ToolRun;

ToolRun run(const std::string& args) { return ostrel::tool::testing::runTool(args); }

void writeWav(const fs::path& file, const std::vector<float>& samples) {
    const auto wav = ostrel::AudioWAV::data(samples, 16000, false);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

std::vector<float> pieces(const std::vector<std::pair<double, float>>& parts) {
    std::vector<float> out;
    for (const auto& [seconds, level] : parts) out.insert(out.end(), static_cast<std::size_t>(seconds * 16000), level);
    return out;
}

class OfflineDiarizeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeOfflineModels(tmp / "models" / "speaker-diarization");
        std::vector<std::pair<double, float>> parts;
        for (int i = 0; i < 12; ++i) parts.push_back({5.0, i % 2 == 0 ? 0.1f : 0.2f});
        writeWav(tmp / "two voices.wav", pieces(parts));
    }
    std::string quoted(const std::string& name) const { return "'" + (tmp / name).string() + "'"; }
    std::string models() const { return " --model-dir " + quoted("models"); }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(OfflineDiarizeCommand, PrintsAlternatingTurnsOfTwoVoices) {
    const ToolRun r = run("diarize " + quoted("two voices.wav") + " --offline" + models());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0.000\t5.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tspeaker S1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tspeaker S2\n"), std::string::npos) << r.out;
    std::size_t turns = 0;
    for (std::size_t at = r.out.find("\tspeaker S"); at != std::string::npos; at = r.out.find("\tspeaker S", at + 1)) ++turns;
    EXPECT_EQ(turns, 12u) << r.out;
    EXPECT_EQ(r.out.find("[Profiling]"), std::string::npos) << "timing lines stay in the log:\n" << r.out;

    const ToolRun rttm = run("diarize " + quoted("two voices.wav") + " --offline --rttm --zero-vote-reembed" + models());
    ASSERT_EQ(rttm.status, 0) << rttm.out;
    EXPECT_NE(rttm.out.find("SPEAKER two_voices 1 0.000 "), std::string::npos) << rttm.out;
}

TEST_F(OfflineDiarizeCommand, ATwentySecondFileOfTwoVoicesGivesTwoSpeakers) {
    writeWav(tmp / "short.wav", pieces({{10.0, 0.1f}, {10.0, 0.2f}}));
    const ToolRun r = run("diarize " + quoted("short.wav") + " --offline" + models());
    ASSERT_EQ(r.status, 0) << r.out;
    // Two turns, S1 then S2, meeting within one frame (10/589 s) of 10 s.
    double start = 0, boundary = 0, end = 0;
    char first[8] = {}, second[8] = {};
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf\t%lf\tspeaker %7s\n%*f\t%lf\tspeaker %7s\n", &start, &boundary, first, &end,
                          second), 5)
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_EQ(start, 0.0);
    EXPECT_NEAR(boundary, 10.0, 0.02) << r.out;
    EXPECT_EQ(end, 20.0);
    EXPECT_STREQ(first, "S1");
    EXPECT_STREQ(second, "S2");
}

TEST_F(OfflineDiarizeCommand, ForcesASpeakerCountAndExportsTheEmbeddings) {
    const ToolRun r = run("diarize " + quoted("two voices.wav") + " --offline --json --speakers 1 --export-embeddings " +
                          quoted("out.json") + models());
    ASSERT_EQ(r.status, 0) << r.out;
    const auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    std::set<std::string> speakers;
    for (const auto& s : j["segments"]) speakers.insert(s["speaker"].get<std::string>());
    EXPECT_EQ(speakers, std::set<std::string>{"S1"});
    std::ifstream in(tmp / "out.json");
    const auto exported = nlohmann::json::parse(in);
    ASSERT_TRUE(exported.is_array());
    ASSERT_FALSE(exported.empty());
    EXPECT_EQ(exported[0]["embedding256"].size(), 256u);
    EXPECT_EQ(exported[0]["cluster"], 0);

    const ToolRun bounded = run("diarize " + quoted("two voices.wav") + " --offline --json --min-speakers 2 --max-speakers 4" + models());
    ASSERT_EQ(bounded.status, 0) << bounded.out;
    EXPECT_NE(bounded.out.find("\"S2\""), std::string::npos) << bounded.out;
}

TEST_F(OfflineDiarizeCommand, RefusesBadOptionsAndReportsEmptyAudio) {
    const std::string file = quoted("two voices.wav") + " --offline";
    for (const std::string bad : {" --speakers 0", " --speakers two", " --speakers 2 --min-speakers 1",
                                  " --min-speakers 3 --max-speakers 2", " --json --rttm", " --export-embeddings"}) {
        const ToolRun r = run("diarize " + file + bad + models());
        EXPECT_EQ(r.status, 2) << bad << "\n" << r.out;
    }
    writeWav(tmp / "empty.wav", {});
    const ToolRun empty = run("diarize " + quoted("empty.wav") + " --offline" + models());
    EXPECT_EQ(empty.status, 0) << empty.out;
    EXPECT_EQ(empty.out, "ostrel: no speech detected in " + (tmp / "empty.wav").string() + "\n");
}

TEST_F(OfflineDiarizeCommand, ReportsAnUnreadableFileOnceBeforeAnyModelLoads) {
    std::ofstream(tmp / "notes.wav") << "these are notes, not audio\n";
    // A model folder that cannot load: reading the audio first never gets that far.
    const fs::path broken = tmp / "broken" / "speaker-diarization";
    fs::create_directories(broken / "Segmentation.mlmodelc");
    std::ofstream(broken / "Segmentation.mlmodelc" / "model.onnx") << "garbage";
    const ToolRun r = run("diarize " + quoted("notes.wav") + " --offline --model-dir " + quoted("broken"));
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line expected:\n" << r.out;
    EXPECT_EQ(r.out.rfind("ostrel: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("notes.wav"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[Profiling]"), std::string::npos) << r.out;
}
