#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "command_test_support.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"

namespace ostrel::tool {
namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runTool;

class PocketTtsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ostrel::testing::writeTinyPack(tmp / "Models" / "pocket-tts" / "v2.1" / "english");
        ostrel::testing::writeMimiEncoderModel(tmp / "Models" / "pocket-tts" / "mimi_encoderv2.mlmodelc");
    }
    std::string base() const {
        return "speak 'Hello there. How are you today?' --engine pocket-tts --model-dir '" + tmp.path().string() + "'";
    }
    static std::string head(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string s(4, '\0');
        in.read(s.data(), 4);
        return s;
    }
    static std::string bytesOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(PocketTtsCommandTest, SpeaksToAWavFile) {
    const fs::path out = tmp / "out.wav";
    const auto r = runTool(base() + " -o '" + out.string() + "'", " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("wrote " + out.string() + " ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("s at 24000 Hz)"), std::string::npos);
    EXPECT_EQ(head(out), "RIFF");
}

// The line after writing tells the file's own length: its samples (the data after the 44-byte
// header, two bytes each) and their seconds at 24 kHz, for a built-in voice, a clone and a stream.
TEST_F(PocketTtsCommandTest, TheWrittenLineTellsTheFilesOwnLength) {
    std::vector<float> ref(48000);
    for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<float>(i % 100) / 200.0f;
    const auto wav = AudioWAV::data(ref, 24000, false);
    ostrel::testing::writeBytes(tmp / "ref.wav", std::string(wav.begin(), wav.end()));
    const std::string clone = " --clone '" + (tmp / "ref.wav").string() + "'";
    for (const std::string& extra : {std::string(), clone, std::string(" --stream")}) {
        const fs::path out = tmp / "told.wav";
        const auto r = runTool(base() + extra + " -o '" + out.string() + "'", " 2>/dev/null");
        ASSERT_EQ(r.status, 0) << extra << "\n" << r.out;
        const std::string lead = "wrote " + out.string() + " (";
        const auto at = r.out.find(lead);
        ASSERT_NE(at, std::string::npos) << r.out;
        std::istringstream told(r.out.substr(at + lead.size()));
        std::size_t samples = 0;
        std::string unit;
        double seconds = 0;
        told >> samples >> unit >> seconds;
        EXPECT_EQ(unit, "samples,") << r.out;
        ASSERT_GT(fs::file_size(out), 44u);
        EXPECT_EQ(samples, (fs::file_size(out) - 44) / 2) << extra << "\n" << r.out;
        EXPECT_NEAR(seconds, static_cast<double>(samples) / 24000.0, 0.01) << r.out;
    }
}

TEST_F(PocketTtsCommandTest, StreamsFrameByFrame) {
    const fs::path out = tmp / "stream.wav";
    const auto r = runTool(base() + " --stream -o '" + out.string() + "'", " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("chunk 1/1: 3 frames"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("streamed 3 frames"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(out), 44u + 3 * 1920 * 2);
}

TEST_F(PocketTtsCommandTest, ClonesAVoiceFromARecording) {
    std::vector<float> ref(48000);
    for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<float>(i % 100) / 200.0f;
    const auto wav = AudioWAV::data(ref, 24000, false);
    ostrel::testing::writeBytes(tmp / "ref.wav", std::string(wav.begin(), wav.end()));
    const fs::path out = tmp / "cloned.wav";
    const auto r = runTool(base() + " --clone '" + (tmp / "ref.wav").string() + "' --save-voice '" +
                               (tmp / "me.voice").string() + "' -o '" + out.string() + "'",
                           " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("cloned voice: 25 frames from ref.wav"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(tmp / "me.voice"), 25u * 4096);
    EXPECT_EQ(head(out), "RIFF");
}

TEST_F(PocketTtsCommandTest, ASavedClonedVoiceSpeaksLikeTheCloneItself) {
    std::vector<float> ref(48000);
    for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<float>(i % 100) / 200.0f;
    const auto wav = AudioWAV::data(ref, 24000, false);
    ostrel::testing::writeBytes(tmp / "ref.wav", std::string(wav.begin(), wav.end()));
    // Temperature 0 takes the noise out, so equal voices give equal audio.
    const std::string still = base() + " --temperature 0";
    const auto cloned = runTool(still + " --clone '" + (tmp / "ref.wav").string() + "' --save-voice '" +
                                    (tmp / "me.voice").string() + "' -o '" + (tmp / "cloned.wav").string() + "'",
                                " 2>/dev/null");
    ASSERT_EQ(cloned.status, 0) << cloned.out;
    const auto loaded = runTool(still + " --load-voice '" + (tmp / "me.voice").string() + "' -o '" +
                                    (tmp / "loaded.wav").string() + "'",
                                " 2>/dev/null");
    ASSERT_EQ(loaded.status, 0) << loaded.out;
    EXPECT_NE(loaded.out.find("loaded voice: 25 frames from me.voice"), std::string::npos) << loaded.out;
    const auto builtIn = runTool(still + " -o '" + (tmp / "alba.wav").string() + "'", " 2>/dev/null");
    ASSERT_EQ(builtIn.status, 0) << builtIn.out;
    const std::string clonedAudio = bytesOf(tmp / "cloned.wav");
    ASSERT_GT(clonedAudio.size(), 44u);
    EXPECT_EQ(bytesOf(tmp / "loaded.wav"), clonedAudio);
    EXPECT_NE(bytesOf(tmp / "alba.wav"), clonedAudio);  // the voice is heard, not the default
    // Streaming speaks the loaded voice too.
    auto stream = [&](const std::string& voice, const std::string& name) {
        const auto r = runTool(still + " --stream" + voice + " -o '" + (tmp / name).string() + "'", " 2>/dev/null");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("streamed "), std::string::npos) << r.out;
        return bytesOf(tmp / name);
    };
    const std::string streamedLoaded = stream(" --load-voice '" + (tmp / "me.voice").string() + "'", "s-loaded.wav");
    EXPECT_EQ(streamedLoaded, stream(" --clone '" + (tmp / "ref.wav").string() + "'", "s-cloned.wav"));
    EXPECT_NE(streamedLoaded, stream("", "s-alba.wav"));
}

TEST_F(PocketTtsCommandTest, AMissingOrBrokenSavedVoiceIsToldAndNothingIsWritten) {
    const fs::path out = tmp / "never.wav";
    const std::string to = " -o '" + out.string() + "'";
    const auto missing = runTool(base() + " --load-voice '" + (tmp / "none.voice").string() + "'" + to);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("ostrel speak: no voice file " + (tmp / "none.voice").string() + "\n"), std::string::npos)
        << missing.out;
    struct Row {
        std::size_t bytes;
        std::string error;
    };
    for (const Row& r : {Row{100, "Processing failed: Invalid voice file size: 100 bytes (not divisible by embedding dim 1024)"},
                         Row{0, "Processing failed: Invalid voice file size: 0 bytes (not divisible by embedding dim 1024)"},
                         Row{516096, "Processing failed: Voice file too large: 126 frames (max 125)"}}) {
        ostrel::testing::writeBytes(tmp / "bad.voice", std::string(r.bytes, '\0'));
        const auto bad = runTool(base() + " --load-voice '" + (tmp / "bad.voice").string() + "'" + to);
        EXPECT_EQ(bad.status, 1) << r.bytes;
        EXPECT_NE(bad.out.find("ostrel speak: cannot load voice " + (tmp / "bad.voice").string() + ": " + r.error),
                  std::string::npos)
            << bad.out;
    }
    const auto folder = runTool(base() + " --load-voice '" + tmp.path().string() + "'" + to);
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.out.find("ostrel speak: voice file " + tmp.path().string() + " is a folder"), std::string::npos)
        << folder.out;
    EXPECT_FALSE(fs::exists(out));
}

// A saved voice holding values no model can take is refused naming the file; one just inside the
// half-precision range speaks.
TEST_F(PocketTtsCommandTest, ASavedVoiceOfValuesNoModelCanTakeIsRefusedByName) {
    const fs::path out = tmp / "never.wav";
    const fs::path file = tmp / "odd.voice";
    struct Row {
        float value;
        std::string shown;  // empty: the voice loads and speaks
    };
    for (const Row& r : {Row{NAN, "nan"}, Row{INFINITY, "inf"}, Row{-INFINITY, "-inf"}, Row{3e38f, "3e+38"},
                         Row{65505.0f, "65505"}, Row{-65505.0f, "-65505"}, Row{65504.0f, ""}, Row{-65504.0f, ""}}) {
        std::vector<float> values(2 * 1024, 0.25f);
        values[1024 + 7] = r.value;  // in the second frame
        ostrel::testing::writeBytes(file, ostrel::testing::floatBytes(values));
        const auto run = runTool(base() + " --load-voice '" + file.string() + "' -o '" + out.string() + "'");
        if (r.shown.empty()) {
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_NE(run.out.find("loaded voice: 2 frames from odd.voice"), std::string::npos) << run.out;
            fs::remove(out);
            continue;
        }
        EXPECT_EQ(run.status, 1) << r.shown;
        EXPECT_NE(run.out.find("ostrel speak: cannot load voice " + file.string() + ": Processing failed: Voice file " +
                               file.string() + " is not a saved voice: value " + r.shown +
                               " at frame 2 is not a finite number within \u00B165504\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("damaged"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(out)) << r.shown;
    }
}

// With the hub out of reach, what is missing is named where the engine looked for it: the language
// pack's own folder for a model, and the voice itself, with the voices the pack holds.
TEST_F(PocketTtsCommandTest, WhatTheHubCannotSupplyIsNamedWhereItWasLookedFor) {
    const auto offlineHub = [&](const std::string& args) {
        return ostrel::tool::testing::runCommand("REGISTRY_URL=http://127.0.0.1:9 MODEL_REGISTRY_URL=http://127.0.0.1:9 " +
                          std::string(OSTREL_TOOL) + " " + args + " 2>&1");
    };
    const fs::path out = tmp / "never.wav";
    const fs::path pack = tmp / "Models" / "pocket-tts" / "v2.1" / "english";
    const auto nova = offlineHub(base() + " --voice nova -o '" + out.string() + "'");
    EXPECT_EQ(nova.status, 1) << nova.out;
    EXPECT_NE(nova.out.find("ostrel speak: unknown voice nova: the pack " + pack.string() +
                            " holds alba, and nova.safetensors could not be fetched (Could not connect to the server.)"),
              std::string::npos)
        << nova.out;
    EXPECT_FALSE(fs::exists(pack / "constants_bin" / "nova.safetensors"));
    EXPECT_FALSE(fs::exists(out));

    fs::remove_all(pack / "flowlm_step.mlmodelc");
    const auto missing = offlineHub(base() + " -o '" + out.string() + "'");
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(missing.out.find("ostrel speak: the model set Brenvale/pocket-tts-coreml in " + pack.string() +
                               " is damaged or incomplete and cannot be downloaded again: Could not connect to the "
                               "server. Give a local copy with --model-dir DIR.\n"),
              std::string::npos)
        << missing.out;
    EXPECT_EQ(missing.out.find("unknown voice"), std::string::npos) << missing.out;
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PocketTtsCommandTest, VoiceOptionsThatCannotGoTogetherAreRefused) {
    const std::string to = " -o '" + (tmp / "x.wav").string() + "'";
    struct Row {
        std::string options;
        std::string error;
    };
    for (const Row& r :
         {Row{" --load-voice a.voice --voice alba", "give --load-voice FILE alone, not with --voice or --clone"},
          Row{" --load-voice a.voice --clone ref.wav", "give --load-voice FILE alone, not with --voice or --clone"},
          Row{" --voice alba --save-voice a.voice", "--save-voice FILE saves the voice of --clone REF.wav"},
          Row{" --temperature -1", "--temperature needs a number of at least 0"},
          Row{" --temperature warm", "--temperature needs a number of at least 0"}}) {
        const auto run = runTool(base() + r.options + to);
        EXPECT_EQ(run.status, 2) << r.options;
        EXPECT_NE(run.out.find("ostrel speak: " + r.error + "\nusage:"), std::string::npos) << run.out;
    }
    EXPECT_FALSE(fs::exists(tmp / "x.wav"));
    EXPECT_FALSE(fs::exists("a.voice"));
}

TEST_F(PocketTtsCommandTest, ReportsBadInputClearly) {
    const auto missing = runTool("speak 'Hi' --engine pocket-tts --model-dir '" + tmp.path().string() + "'");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("ostrel speak: -o OUT.wav is needed\nusage:\n       ostrel speak TEXT --engine pocket-tts"),
              std::string::npos)
        << missing.out;
    const auto language = runTool(base() + " --language klingon -o x.wav");
    EXPECT_EQ(language.status, 2);
    EXPECT_NE(language.out.find("unknown PocketTTS language klingon"), std::string::npos);
    const auto voice = runTool(base() + " --voice '!!' -o '" + (tmp / "v.wav").string() + "'");
    EXPECT_EQ(voice.status, 1);
    EXPECT_NE(voice.out.find("ostrel speak: Processing failed: Invalid voice name: !!"), std::string::npos) << voice.out;
    EXPECT_FALSE(fs::exists(tmp / "v.wav"));
}

}  // namespace
}  // namespace ostrel::tool
