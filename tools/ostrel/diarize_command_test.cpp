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

TEST_F(DiarizeCommand, RefusesFilesWithoutSpeakerLinesAsReferenceOrHypothesis) {
    write(tmp / "hyp.rttm", "SPEAKER rec 1 0.000 3.000 <NA> <NA> X <NA> <NA>\n");
    write(tmp / "empty.rttm", "# nothing was said\n");
    struct Case {
        std::string args, named;
    } cases[] = {
        {"der " + quoted("two voices.wav") + " " + quoted("hyp.rttm"), "two voices.wav"},
        {"der " + quoted("ref.rttm") + " " + quoted("two voices.wav"), "two voices.wav"},
        {"der " + quoted("ref.rttm") + " " + quoted("empty.rttm"), "empty.rttm"},
        {"diarize " + quoted("two voices.wav") + " --model-dir " + quoted("models") + " --reference " +
             quoted("two voices.wav"),
         "two voices.wav"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.named + " holds no RTTM SPEAKER lines"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("DER "), std::string::npos) << r.out;
    }
}

// A file that cannot be scored, on either side of `der` or as the reference of `diarize`, is
// one line on standard error that names it and says what is wrong; no score is printed.
TEST_F(DiarizeCommand, AnRttmFileThatDoesNotParseIsNamedWithItsFault) {
    write(tmp / "hyp.rttm", "SPEAKER rec 1 0.000 3.000 <NA> <NA> X <NA> <NA>\n");
    write(tmp / "bad time.rttm", "SPEAKER rec 1 0.000 3.000 <NA> <NA> X <NA> <NA>\n"
                                 "SPEAKER rec 1 3.000 soon <NA> <NA> Y <NA> <NA>\n");
    write(tmp / "cut short.rttm", "# cut short\nSPEAKER rec 1 0.000\n");
    fs::create_directories(tmp / "a folder.rttm");
    const std::string models = " --model-dir " + quoted("models");
    struct Case {
        std::string args, line;
    } cases[] = {
        {"der " + quoted("bad time.rttm") + " " + quoted("hyp.rttm"),
         (tmp / "bad time.rttm").string() + ": line 2: bad time \"soon\""},
        {"der " + quoted("hyp.rttm") + " " + quoted("cut short.rttm") + " --json",
         (tmp / "cut short.rttm").string() + ": line 2: too few fields"},
        {"der " + quoted("ref.rttm") + " " + quoted("a folder.rttm"),
         (tmp / "a folder.rttm").string() + " is a folder, not an RTTM file"},
        {"diarize " + quoted("two voices.wav") + models + " --reference " + quoted("bad time.rttm"),
         (tmp / "bad time.rttm").string() + ": line 2: bad time \"soon\""},
        {"diarize " + quoted("two voices.wav") + models + " --json --reference " + quoted("a folder.rttm"),
         (tmp / "a folder.rttm").string() + " is a folder, not an RTTM file"},
    };
    for (const auto& c : cases) {
        const ToolRun err = ostrel::tool::testing::runTool(c.args, " 2>&1 >/dev/null");
        EXPECT_EQ(err.status, 1) << c.args;
        EXPECT_EQ(err.out, "ostrel: " + c.line + "\n") << c.args;
        EXPECT_EQ(ostrel::tool::testing::runTool(c.args, " 2>/dev/null").out, "") << c.args;
    }
}

TEST_F(DiarizeCommand, ScoresEachRecordingOfAMultiRecordingFileOnItsOwn) {
    // Pooled onto one timeline, meeting b's speaker would collide with meeting a's turns.
    write(tmp / "refs.rttm", "SPEAKER a 1 0.000 3.000 <NA> <NA> alice <NA> <NA>\n"
                             "SPEAKER a 1 3.000 3.000 <NA> <NA> bob <NA> <NA>\n"
                             "SPEAKER b 1 0.000 6.000 <NA> <NA> carol <NA> <NA>\n");
    write(tmp / "hyps.rttm", "SPEAKER b 1 0.000 6.000 <NA> <NA> Z <NA> <NA>\n"
                             "SPEAKER a 1 0.000 3.000 <NA> <NA> X <NA> <NA>\n"
                             "SPEAKER a 1 3.000 3.000 <NA> <NA> Y <NA> <NA>\n");
    const ToolRun both = run("der " + quoted("refs.rttm") + " " + quoted("hyps.rttm"));
    ASSERT_EQ(both.status, 0) << both.out;
    EXPECT_NE(both.out.find("a: DER 0.00% (missed 0.000 s, false alarm 0.000 s, confusion 0.000 s, reference speech "
                            "6.000 s)\n  X -> alice\n  Y -> bob\n"),
              std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find("b: DER 0.00% (missed 0.000 s, false alarm 0.000 s, confusion 0.000 s, reference speech "
                            "6.000 s)\n  Z -> carol\n"),
              std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find("all 2 recordings: DER 0.00% (missed 0.000 s, false alarm 0.000 s, confusion 0.000 s, "
                            "reference speech 12.000 s)\n"),
              std::string::npos)
        << both.out;

    const ToolRun json = run("der " + quoted("refs.rttm") + " " + quoted("hyps.rttm") + " --json");
    ASSERT_EQ(json.status, 0) << json.out;
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_DOUBLE_EQ(j["totalRefSpeech"].get<double>(), 12.0);
    EXPECT_EQ(j["recordings"]["b"]["mapping"]["Z"], "carol");

    // A recording missing from the hypothesis is all missed speech.
    write(tmp / "only-a.rttm", "SPEAKER a 1 0.000 6.000 <NA> <NA> X <NA> <NA>\n"
                               "SPEAKER c 1 0.000 1.000 <NA> <NA> X <NA> <NA>\n");
    const ToolRun partial = run("der " + quoted("refs.rttm") + " " + quoted("only-a.rttm"));
    ASSERT_EQ(partial.status, 0) << partial.out;
    EXPECT_NE(partial.out.find("b: DER 100.00% (missed 6.000 s"), std::string::npos) << partial.out;
    EXPECT_NE(partial.out.find("c: DER 0.00% (missed 0.000 s, false alarm 1.000 s"), std::string::npos) << partial.out;

    const ToolRun one = run("der " + quoted("refs.rttm") + " " + quoted("hyps.rttm") + " --recording b");
    ASSERT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(one.out, "DER 0.00% (missed 0.000 s, false alarm 0.000 s, confusion 0.000 s, reference speech 6.000 s)\n"
                       "  Z -> carol\n");
    const ToolRun unknown = run("der " + quoted("refs.rttm") + " " + quoted("hyps.rttm") + " --recording c");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("has no SPEAKER lines of recording c"), std::string::npos) << unknown.out;

    // The diarized file is scored against the reference's recording of the same name.
    write(tmp / "meetings.rttm", "SPEAKER other 1 0.000 9.000 <NA> <NA> carol <NA> <NA>\n"
                                 "SPEAKER two_voices 1 0.000 3.000 <NA> <NA> alice <NA> <NA>\n"
                                 "SPEAKER two_voices 1 3.000 3.000 <NA> <NA> bob <NA> <NA>\n");
    const ToolRun named = run("diarize " + quoted("two voices.wav") + " --model-dir " + quoted("models") + " --json --reference " +
                              quoted("meetings.rttm"));
    ASSERT_EQ(named.status, 0) << named.out;
    const auto d = nlohmann::json::parse(named.out.substr(named.out.find('{')));
    EXPECT_LT(d["der"]["der"].get<double>(), 0.01);
    EXPECT_NEAR(d["der"]["totalRefSpeech"].get<double>(), 6.0, 1e-9);
    write(tmp / "others.rttm", "SPEAKER x 1 0.000 9.000 <NA> <NA> carol <NA> <NA>\n"
                               "SPEAKER y 1 0.000 3.000 <NA> <NA> alice <NA> <NA>\n");
    const ToolRun unnamed = run("diarize " + quoted("two voices.wav") + " --model-dir " + quoted("models") +
                                " --reference " + quoted("others.rttm"));
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_NE(unnamed.out.find("holds several recordings (x, y) and none is named two_voices"), std::string::npos)
        << unnamed.out;
}

TEST_F(DiarizeCommand, AudioWithoutSpeechSucceedsWithOneClearLine) {
    const auto wav = ostrel::AudioWAV::data(std::vector<float>(4 * 16000, 0.0f), 16000, false);
    std::ofstream(tmp / "quiet.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const std::string line = "ostrel: no speech detected in " + (tmp / "quiet.wav").string() + "\n";
    const ToolRun plain = run("diarize " + quoted("quiet.wav") + " --model-dir " + quoted("models"));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, line);
    const ToolRun json = ostrel::tool::testing::runTool(
        "diarize " + quoted("quiet.wav") + " --model-dir " + quoted("models") + " --json", " 2>/dev/null");
    ASSERT_EQ(json.status, 0);
    EXPECT_TRUE(nlohmann::json::parse(json.out)["segments"].empty()) << json.out;
}
