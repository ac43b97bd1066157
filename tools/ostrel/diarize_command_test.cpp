#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Diarizer/support/ScriptedDiarizerModels.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

namespace {

namespace fs = std::filesystem;

using ostrel::tool::testing::ToolRun;

ToolRun run(const std::string& args) { return ostrel::tool::testing::runTool(args); }

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

class DiarizeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeScriptedDiarizerModels(tmp / "models");
        // 3 s of the first scripted voice, 3 s of the second, 4 s of silence, as a 16-bit WAV.
        const auto samples = ostrel::testing::scriptedAudio({{3.0, 0.1f}, {3.0, 0.2f}, {4.0, 0.0f}});
        const auto wav = ostrel::AudioWAV::data(samples, 16000, false);
        std::ofstream(tmp / "two voices.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        write(tmp / "ref.rttm", "SPEAKER rec 1 0.000 3.000 <NA> <NA> alice <NA> <NA>\n"
                                "SPEAKER rec 1 3.000 3.000 <NA> <NA> bob <NA> <NA>\n");
    }
    platform::ml::testing::TempFolder tmp;
    std::string quoted(const std::string& name) const { return "'" + (tmp / name).string() + "'"; }
};

}  // namespace

TEST_F(DiarizeCommand, PrintsTurnsAndScoresThemAgainstAReference) {
    const ToolRun plain = run("diarize " + quoted("two voices.wav") + " --model-dir " + quoted("models"));
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(plain.out.find("0.000\t3.004\tspeaker 1\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("3.004\t6.008\tspeaker 2\n"), std::string::npos) << plain.out;

    const ToolRun json = run("diarize " + quoted("two voices.wav") + " --model-dir " + quoted("models") + " --json --reference " +
                         quoted("ref.rttm"));
    ASSERT_EQ(json.status, 0) << json.out;
    const auto j = nlohmann::json::parse(json.out.substr(json.out.find('{')));
    ASSERT_EQ(j["segments"].size(), 2u);
    EXPECT_EQ(j["segments"][1]["speaker"], "2");
    EXPECT_LT(j["der"]["der"].get<double>(), 0.01);
    EXPECT_EQ(j["der"]["mapping"]["1"], "alice");

    const ToolRun rttm = run("diarize " + quoted("two voices.wav") + " --model-dir " + quoted("models") + " --rttm");
    ASSERT_EQ(rttm.status, 0) << rttm.out;
    EXPECT_NE(rttm.out.find("SPEAKER two_voices 1 0.000 3.004 <NA> <NA> 1 <NA> <NA>"), std::string::npos) << rttm.out;
    write(tmp / "hyp.rttm", rttm.out.substr(rttm.out.find("SPEAKER")));
    const ToolRun der = run("der " + quoted("ref.rttm") + " " + quoted("hyp.rttm") + " --collar 0.25");
    ASSERT_EQ(der.status, 0) << der.out;
    EXPECT_EQ(der.out.rfind("DER 0.00% ", 0), 0u) << der.out;
}

TEST_F(DiarizeCommand, ScoresHandWrittenFilesAndRefusesBadInput) {
    write(tmp / "hyp.rttm", "# a hypothesis\nSPEAKER rec 1 0.000 4.000 <NA> <NA> X <NA> <NA>\n"
                            "SPEAKER rec 1 4.000 2.000 <NA> <NA> Y <NA> <NA>\n");
    const ToolRun der = run("der " + quoted("ref.rttm") + " " + quoted("hyp.rttm") + " --frame-step 0.5");
    ASSERT_EQ(der.status, 0) << der.out;
    EXPECT_NE(der.out.find("DER 16.67% (missed 0.000 s, false alarm 0.000 s, confusion 1.000 s"), std::string::npos)
        << der.out;
    EXPECT_NE(der.out.find("X -> alice"), std::string::npos);

    write(tmp / "bad.rttm", "SPEAKER rec 1 zero 4.000 <NA> <NA> X <NA> <NA>\n");
    const ToolRun bad = run("der " + quoted("ref.rttm") + " " + quoted("bad.rttm"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("line 1: bad time \"zero\""), std::string::npos) << bad.out;
    EXPECT_EQ(run("der " + quoted("ref.rttm")).status, 2);
    EXPECT_EQ(run("der " + quoted("ref.rttm") + " " + quoted("hyp.rttm") + " --frame-step 0").status, 2);
    EXPECT_EQ(run("diarize " + quoted("missing.wav") + " --model-dir " + quoted("models")).status, 1);
    EXPECT_EQ(run("diarize").status, 2);
}
