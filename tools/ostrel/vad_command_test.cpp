// Runs `ostrel vad` on generated recordings: scripted models for exact numbers, and the real
// silero weights on espeak-ng speech.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

namespace {

namespace fs = std::filesystem;

using ostrel::tool::testing::ToolRun;

ToolRun run(const std::string& args) { return ostrel::tool::testing::runTool("vad " + args); }

void writeWav(const fs::path& file, const std::vector<float>& samples) {
    const auto bytes = ostrel::AudioWAV::data(samples, 16000, false);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

class VadCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeScriptedVadModel(tmp / "Vad.mlmodelc");
        // The scripted probability is a chunk's first sample: three loud chunks, four quiet.
        std::vector<float> samples(3 * 4096, 0.9f);
        samples.resize(7 * 4096, 0.0f);
        writeWav(tmp / "speech.wav", samples);
    }
    std::string args(const std::string& extra) const {
        return (tmp / "speech.wav").string() + " --model " + (tmp / "Vad.mlmodelc").string() + extra;
    }
    platform::ml::testing::TempFolder tmp;
};

}  // namespace

TEST_F(VadCommand, PrintsTheSegments) {
    const auto r = run(args(""));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(r.out.find("0.000")), "0.000\t0.868\n") << r.out;
}

// Silence and a file of no samples give no segments, and standard error says so, as diarize does.
TEST_F(VadCommand, NoSpeechIsSaid) {
    writeWav(tmp / "quiet.wav", std::vector<float>(7 * 4096, 0.0f));
    writeWav(tmp / "empty.wav", {});
    for (const char* name : {"quiet.wav", "empty.wav"}) {
        const fs::path file = tmp / name;
        const auto r = ostrel::tool::testing::runTool(
            "vad " + file.string() + " --model " + (tmp / "Vad.mlmodelc").string(), " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
        EXPECT_NE(r.out.find("ostrel: no speech detected in " + file.string() + "\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(run(args(" 2>&1 >/dev/null")).out.find("no speech"), std::string::npos);
}

TEST_F(VadCommand, JsonWithLiveEvents) {
    const auto r = run(args(" --json --stream"));
    ASSERT_EQ(r.status, 0) << r.out;
    const auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    EXPECT_EQ(j["detector"], "silero");
    ASSERT_EQ(j["segments"].size(), 1u);
    EXPECT_DOUBLE_EQ(j["segments"][0]["end"].get<double>(), 13888.0 / 16000);
    ASSERT_EQ(j["events"].size(), 2u);
    EXPECT_EQ(j["events"][0]["kind"], "speechStart");
    EXPECT_EQ(j["events"][0]["sample"], 0);
    EXPECT_EQ(j["events"][1]["kind"], "speechEnd");
    EXPECT_EQ(j["events"][1]["sample"], 16384 + 1600 - 4096);
    EXPECT_DOUBLE_EQ(j["events"][1]["time"].get<double>(), 0.868);
}

// The text form of --stream tells what the JSON form does: the segments, then one line per live
// event with its kind, its time and its sample.
TEST_F(VadCommand, StreamEventsInTextAgreeWithTheJson) {
    const auto text = ostrel::tool::testing::runTool("vad " + args(" --stream"), " 2>/dev/null");
    ASSERT_EQ(text.status, 0) << text.out;
    EXPECT_EQ(text.out, "0.000\t0.868\nspeechStart\t0.000\t0\nspeechEnd\t0.868\t13888\n");
    const auto json = ostrel::tool::testing::runTool("vad " + args(" --stream --json"), " 2>/dev/null");
    ASSERT_EQ(json.status, 0) << json.out;
    const auto j = nlohmann::json::parse(json.out);
    std::string fromJson;
    char line[96];
    for (const auto& s : j["segments"]) {
        std::snprintf(line, sizeof line, "%.3f\t%.3f\n", s["start"].get<double>(), s["end"].get<double>());
        fromJson += line;
    }
    for (const auto& e : j["events"]) {
        std::snprintf(line, sizeof line, "%s\t%.3f\t%lld\n", e["kind"].get<std::string>().c_str(),
                      e["time"].get<double>(), e["sample"].get<long long>());
        fromJson += line;
    }
    EXPECT_EQ(fromJson, text.out);
    // The thresholds at the ends of their range are taken: 0 hears speech everywhere, 1 nowhere.
    const auto everywhere = ostrel::tool::testing::runTool("vad " + args(" --threshold 0 --padding 0"), " 2>/dev/null");
    ASSERT_EQ(everywhere.status, 0) << everywhere.out;
    EXPECT_EQ(everywhere.out, "0.000\t1.792\n");
    const auto nowhere = ostrel::tool::testing::runTool("vad " + args(" --threshold 1"), " 2>/dev/null");
    EXPECT_EQ(nowhere.status, 0) << nowhere.out;
    EXPECT_EQ(nowhere.out, "");
}

TEST_F(VadCommand, SegmentationOptionsApply) {
    // Without padding the segment is exactly the three loud chunks.
    const auto r = run(args(" --padding 0"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0.000\t0.768\n"), std::string::npos) << r.out;
    // A threshold above the loud chunks finds nothing.
    const auto none = run(args(" --threshold 0.95"));
    ASSERT_EQ(none.status, 0) << none.out;
    EXPECT_EQ(none.out.find("0.000\t"), std::string::npos) << none.out;
    // "inf" is the one non-finite value taken: a speech length with no limit.
    const auto unlimited = run(args(" --max-speech inf"));
    ASSERT_EQ(unlimited.status, 0) << unlimited.out;
    EXPECT_EQ(unlimited.out.substr(unlimited.out.find("0.000")), "0.000\t0.868\n") << unlimited.out;
}

TEST_F(VadCommand, ClearErrorsForBadInput) {
    auto r = run(args(" --padding -1"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("Invalid voice activity segmentation configuration: speechPadding must be 0 or more (got -1)"),
              std::string::npos)
        << r.out;
    r = run(args(" --max-speech 0"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("maxSpeechDuration must be greater than 0"), std::string::npos) << r.out;
    r = run(args(" --min-silence soon"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--min-silence needs a number"), std::string::npos) << r.out;
    r = run((tmp / "missing.wav").string() + " --model " + (tmp / "Vad.mlmodelc").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no such file"), std::string::npos) << r.out;
    r = run(args(" --fsmn --stream"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(run("").status, 2);
}

// A model file that does not load is named as the user gave it, never by the private folder
// the command wraps it in; a folder without the model is named too.
TEST_F(VadCommand, AModelThatDoesNotLoadIsNamedAsGiven) {
    const fs::path notModel = tmp / "not a model.onnx";
    std::ofstream(notModel) << "plain text, not a network\n";
    fs::create_directories(tmp / "empty folder");
    struct Case {
        fs::path model;
        std::string starts;
    } cases[] = {
        {notModel, "ostrel: " + notModel.string() + " is not a silero ONNX model that loads ("},
        {tmp / "empty folder",
         "ostrel: Model 'empty folder' not found: " + (tmp / "empty folder").string() + " holds no model.onnx"},
    };
    for (const auto& c : cases) {
        const auto r = ostrel::tool::testing::runTool(
            "vad '" + (tmp / "speech.wav").string() + "' --model '" + c.model.string() + "'", " 2>&1 >/dev/null");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("ostrel-vad-"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

TEST_F(VadCommand, FsmnDetectorFromAModelFolder) {
    ostrel::testing::writeScriptedFsmnModels(tmp / "fsmn");
    // Frame j carries silence probability j in [100, 200) ? 0 : 1.
    std::vector<float> samples;
    for (int j = 0; j < 500; ++j) samples.insert(samples.end(), 160, j >= 100 && j < 200 ? 0.0f : 1.0f);
    writeWav(tmp / "fsmn.wav", samples);
    const auto r = run((tmp / "fsmn.wav").string() + " --fsmn --model-dir " + (tmp / "fsmn").string() + " --json");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    EXPECT_EQ(j["detector"], "fsmn");
    ASSERT_EQ(j["segments"].size(), 1u);
    EXPECT_DOUBLE_EQ(j["segments"][0]["start"].get<double>(), 0.79);
    EXPECT_DOUBLE_EQ(j["segments"][0]["end"].get<double>(), 2.13);
}

TEST_F(VadCommand, RealModelOnSpokenSentences) {
    ASSERT_TRUE(fs::exists(ostrel::testing::sileroWeights()));
    std::vector<float> audio = ostrel::testing::soxSilence(tmp.path(), 1.0);
    for (const auto* text : {"Please write this down.", "The meeting moves to Thursday morning."}) {
        const auto spoken = ostrel::testing::spokenSentence(tmp.path(), text);
        audio.insert(audio.end(), spoken.begin(), spoken.end());
        const auto gap = ostrel::testing::soxSilence(tmp.path(), 1.5);
        audio.insert(audio.end(), gap.begin(), gap.end());
    }
    writeWav(tmp / "spoken.wav", audio);
    const auto r = run((tmp / "spoken.wav").string() + " --model " + ostrel::testing::sileroWeights().string() +
                       " --json --stream");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
    EXPECT_EQ(j["segments"].size(), 2u) << r.out;
    EXPECT_EQ(j["events"].size(), 4u) << r.out;
}
