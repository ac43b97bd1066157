#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <nlohmann/json.hpp>

#include "Diarizer/support/ScriptedLSEEND.hpp"
#include "Diarizer/support/ScriptedSortformer.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::testing::kHighTone;
using ostrel::testing::kLowTone;
using ostrel::testing::toneAudio;
using ostrel::tool::testing::ToolRun;

class EndToEndDiarizeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeScriptedSortformer(tmp / "Sortformer.mlmodelc");
        ostrel::testing::writeScriptedOfflineSortformer(tmp / "SortformerOffline.mlmodelc");
        ostrel::testing::writeScriptedLSEEND(tmp / "LSEEND.mlmodelc");
        // Low voice 1-3 s, high voice 4-6 s, in 7 s.
        ostrel::tool::testing::writeWav(tmp / "two voices.wav",
                                        toneAudio({{1, 0}, {2, kLowTone}, {1, 0}, {2, kHighTone}, {1, 0}}), false);
        ostrel::tool::testing::writeWav(tmp / "alice.wav", toneAudio({{0.5, 0}, {2, kLowTone}}), false);
    }
    std::string path(const std::string& name) const { return "'" + (tmp / name).string() + "'"; }
    ToolRun run(const std::string& args) { return ostrel::tool::testing::runTool(args, " 2>/dev/null"); }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(EndToEndDiarizeCommand, SortformerWholeFileStreamAndEnrolment) {
    const auto whole = run("diarize " + path("two voices.wav") + " --engine sortformer --model " + path("Sortformer.mlmodelc"));
    ASSERT_EQ(whole.status, 0) << whole.out;
    EXPECT_NE(whole.out.find("\tspeaker 0\n"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("\tspeaker 1\n"), std::string::npos) << whole.out;
    EXPECT_EQ(whole.out.rfind("1.", 0), 0u) << whole.out;  // the first turn starts near 1 s

    const auto streamed = run("diarize " + path("two voices.wav") + " --engine sortformer --stream --enroll alice=" +
                              path("alice.wav") + " --model " + path("Sortformer.mlmodelc"));
    ASSERT_EQ(streamed.status, 0) << streamed.out;
    EXPECT_NE(streamed.out.find("\talice\n"), std::string::npos) << streamed.out;
    EXPECT_NE(streamed.out.find("\tspeaker 1\n"), std::string::npos) << streamed.out;

    const auto json = run("diarize " + path("two voices.wav") + " --engine sortformer-offline --json --model " +
                          path("SortformerOffline.mlmodelc"));
    ASSERT_EQ(json.status, 0) << json.out;
    const auto j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j["segments"].size(), 2u);
    EXPECT_EQ(j["segments"][0]["speaker"], 0);
    EXPECT_NEAR(j["segments"][1]["start"].get<double>(), 4.0, 0.2);
}

TEST_F(EndToEndDiarizeCommand, LSEENDStreamsAndEnrols) {
    const auto streamed = run("diarize " + path("two voices.wav") + " --engine ls-eend --stream --model " + path("LSEEND.mlmodelc"));
    ASSERT_EQ(streamed.status, 0) << streamed.out;
    EXPECT_NE(streamed.out.find("\tspeaker 0\n"), std::string::npos) << streamed.out;
    const auto named = run("diarize " + path("two voices.wav") + " --engine ls-eend --enroll alice=" + path("alice.wav") +
                           " --json --model " + path("LSEEND.mlmodelc"));
    ASSERT_EQ(named.status, 0) << named.out;
    const auto j = nlohmann::json::parse(named.out);
    ASSERT_FALSE(j["segments"].empty());
    EXPECT_EQ(j["segments"][0]["name"], "alice");
}

TEST_F(EndToEndDiarizeCommand, RefusesBadInput) {
    EXPECT_EQ(run("diarize " + path("two voices.wav") + " --engine whisper").status, 2);
    EXPECT_EQ(run("diarize " + path("two voices.wav") + " --engine sortformer --enroll alice").status, 2);
    EXPECT_EQ(run("diarize " + path("missing.wav") + " --engine sortformer --model " + path("Sortformer.mlmodelc")).status, 1);
    const auto silent = tmp / "silence.wav";
    ostrel::tool::testing::writeWav(silent, std::vector<float>(32000, 0.0f), false);
    const auto r = ostrel::tool::testing::runTool("diarize " + path("two voices.wav") + " --engine sortformer --enroll bob=" +
                                                  path("silence.wav") + " --model " + path("Sortformer.mlmodelc"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ostrel: could not enrol bob: no voice found in "), std::string::npos) << r.out;
}

TEST_F(EndToEndDiarizeCommand, AnEnrolmentOfAnEnrolledVoiceSaysWhoItMatched) {
    for (const std::string engine : {"sortformer", "ls-eend"}) {
        const std::string model = engine == "sortformer" ? "Sortformer.mlmodelc" : "LSEEND.mlmodelc";
        const auto r = ostrel::tool::testing::runTool("diarize " + path("two voices.wav") + " --engine " + engine +
                                                      " --enroll alice=" + path("alice.wav") + " --enroll bob=" +
                                                      path("alice.wav") + " --model " + path(model));
        EXPECT_EQ(r.status, 1) << engine << "\n" << r.out;
        EXPECT_NE(r.out.find("ostrel: could not enrol bob: the voice in " + (tmp / "alice.wav").string() +
                             " matches alice, already enrolled as speaker "),
                  std::string::npos)
            << engine << "\n" << r.out;
        EXPECT_EQ(r.out.find("no voice found"), std::string::npos) << r.out;
    }
}

TEST_F(EndToEndDiarizeCommand, AudioWithoutSpeechSucceedsWithOneClearLine) {
    ostrel::tool::testing::writeWav(tmp / "quiet.wav", std::vector<float>(5 * 16000, 0.0f), false);
    const std::string line = "ostrel: no speech detected in " + (tmp / "quiet.wav").string() + "\n";
    for (const std::string& engine : {"sortformer --model " + path("Sortformer.mlmodelc"),
                                     "sortformer --stream --model " + path("Sortformer.mlmodelc"),
                                     "sortformer-offline --model " + path("SortformerOffline.mlmodelc"),
                                     "ls-eend --stream --model " + path("LSEEND.mlmodelc")}) {
        const auto r = ostrel::tool::testing::runTool("diarize " + path("quiet.wav") + " --engine " + engine);
        EXPECT_EQ(r.status, 0) << engine;
        EXPECT_EQ(r.out, line) << engine;
    }
}

TEST_F(EndToEndDiarizeCommand, AnEnrolmentTooShortForOneChunkSaysSo) {
    ostrel::tool::testing::writeWav(tmp / "short.wav", toneAudio({{0.5, kLowTone}}), false);
    const auto r = ostrel::tool::testing::runTool("diarize " + path("two voices.wav") + " --engine sortformer --enroll alice=" +
                                                  path("short.wav") + " --model " + path("Sortformer.mlmodelc"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ostrel: could not enrol alice: " + (tmp / "short.wav").string() + " is too short to enrol a voice"),
              std::string::npos)
        << r.out;
}
