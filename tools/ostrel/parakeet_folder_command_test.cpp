// The recognisers' model sets as the commands find them: a named folder that lacks files is
// reported with the files it lacks, the live recogniser's own set is fetched and named as the
// v3 set it loads, and the audio is opened before any model loads.
#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <fstream>
#include <string>
#include <vector>

#include "ASR/Parakeet/support/TinyParakeet.hpp"
#include "ASR/Parakeet/SlidingWindow/CustomVocabulary/support/TinyCtc.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runCommand;
using ostrel::tool::testing::ToolRun;

class ParakeetFolders : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home());
        const auto audio = ostrel::testing::scriptedAudio({{20, 5, 1, 0.9f}, {21, 6, 1, 0.9f}}, 1024, 240000);
        ostrel::tool::testing::writeWav(tmp / "speech.wav", audio, true);
    }
    // The tool under a private home with the hub on a closed port; standard error after output.
    ToolRun run(const std::string& args) const {
        return runCommand("env -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME='" + home().string() +
                          "' REGISTRY_URL=http://127.0.0.1:9 MODEL_REGISTRY_URL=http://127.0.0.1:9 CI=true " +
                          std::string(OSTREL_TOOL) + " " + args + " 2>&1");
    }
    fs::path home() const { return tmp / "home"; }
    std::string speech() const { return "'" + (tmp / "speech.wav").string() + "'"; }
    platform::ml::testing::TempFolder tmp;
};

TEST_F(ParakeetFolders, ANamedFolderThatLacksFilesIsReportedWithTheFilesItLacks) {
    // A v2 set without its prediction network and vocabulary, and an empty folder.
    ostrel::testing::writeTinyModelSet(tmp / "part", {});
    fs::remove_all(tmp / "part" / "Decoder.mlmodelc");
    fs::remove(tmp / "part" / "parakeet_vocab.json");
    fs::create_directories(tmp / "empty");
    struct Case {
        std::string command, folder, line;
    };
    const std::string part = (tmp / "part").string(), empty = (tmp / "empty").string();
    const std::vector<Case> cases{
        {"transcribe FILE", part,
         "ostrel: No complete Parakeet TDT v2 model set in " + part + " (missing Decoder.mlmodelc, parakeet_vocab.json)\n"},
        {"transcribe FILE", empty,
         "ostrel: No complete Parakeet TDT v2 model set in " + empty +
             " (missing Decoder.mlmodelc, Encoder.mlmodelc, JointDecision.mlmodelc, Preprocessor.mlmodelc,"
             " parakeet_vocab.json)\n"},
        // The live recogniser's own generation when the files show none.
        {"stream FILE --sliding-window", empty,
         "ostrel: No complete Parakeet TDT v3 model set in " + empty +
             " (missing Decoder.mlmodelc, Encoder.mlmodelc, JointDecisionv3.mlmodelc, Preprocessor.mlmodelc,"
             " parakeet_vocab.json)\n"},
        {"stream FILE --sliding-window", part,
         "ostrel: No complete Parakeet TDT v3 model set in " + part +
             " (missing Decoder.mlmodelc, JointDecisionv3.mlmodelc, parakeet_vocab.json)\n"},
        {"transcribe FILE", (tmp / "nowhere").string(), "ostrel: no such folder: " + (tmp / "nowhere").string() + "\n"},
        {"stream FILE --sliding-window", (tmp / "nowhere").string(),
         "ostrel: no such folder: " + (tmp / "nowhere").string() + "\n"},
    };
    for (const auto& c : cases) {
        std::string args = c.command;
        args.replace(args.find("FILE"), 4, speech());
        const ToolRun r = run(args + " --model-dir '" + c.folder + "'");
        EXPECT_EQ(r.status, 1) << c.command << " " << c.folder;
        EXPECT_EQ(r.out, c.line) << c.command;
    }
    // The folder is left as it was.
    EXPECT_TRUE(fs::is_empty(tmp / "empty"));
    EXPECT_TRUE(fs::exists(tmp / "part" / "JointDecision.mlmodelc"));
}

TEST_F(ParakeetFolders, TheLiveRecogniserNamesTheV3SetAndLoadsItWhereItSays) {
    const ToolRun missing = run("stream " + speech() + " --sliding-window");
    EXPECT_EQ(missing.status, 1) << missing.out;
    // After the library's warning of the failed fetch, the command's line.
    EXPECT_NE(missing.out.find("\nostrel: the Parakeet TDT 0.6B v3 model set ("), std::string::npos) << missing.out;
    const std::string marker = " is not in ";
    const auto at = missing.out.find(marker);
    ASSERT_NE(at, std::string::npos) << missing.out;
    const auto end = missing.out.find(" and cannot be downloaded", at);
    ASSERT_NE(end, std::string::npos) << missing.out;
    const fs::path folder = missing.out.substr(at + marker.size(), end - at - marker.size());
    EXPECT_EQ(folder.string().rfind(home().string(), 0), 0u) << folder;
    EXPECT_NE(folder.filename().string().find("v3"), std::string::npos) << folder;

    // The set copied where the line says is the one the command then loads.
    ostrel::testing::TinySetOptions v3;
    v3.version = ostrel::AsrModelVersion::v3;
    v3.vocabulary = ostrel::testing::sampleVocabulary();
    ostrel::testing::writeTinyModelSet(folder, v3);
    // "hello" at 1.6 s of 20 s, with the v3 blank elsewhere; 10 s windows start on whole frames.
    ostrel::tool::testing::writeWav(tmp / "v3.wav",
                                    ostrel::testing::scriptedAudio({{20, 5, 1, 0.9f}, {21, 6, 1, 0.9f}}, 8192, 320000),
                                    true);
    const ToolRun loaded = run("stream '" + (tmp / "v3.wav").string() + "' --sliding-window --chunk 10");
    EXPECT_EQ(loaded.status, 0) << loaded.out;
    EXPECT_NE(loaded.out.find("final: hello\n"), std::string::npos) << loaded.out;
}

TEST_F(ParakeetFolders, AnEmptyOrGarbageAudioFileIsRefusedBeforeAnyModelLoads) {
    // Model folders that fail to load: were they loaded first, their error would show instead.
    ostrel::testing::writeTinyModelSet(tmp / "broken", {});
    std::ofstream(tmp / "broken" / "Encoder.mlmodelc" / "model.onnx", std::ios::binary) << "not a model";
    ostrel::testing::writeTinyCtcModelSet(tmp / "ctc");
    for (const auto& entry : fs::recursive_directory_iterator(tmp / "ctc"))
        if (entry.path().filename() == "model.onnx") std::ofstream(entry.path(), std::ios::binary) << "not a model";
    std::ofstream(tmp / "terms.txt") << "grid\n";
    std::ofstream(tmp / "empty.wav", std::ios::binary);
    std::ofstream(tmp / "garbage.wav", std::ios::binary) << std::string(4096, 'x');
    const std::string broken = " --model-dir '" + (tmp / "broken").string() + "'";
    const std::string ctc = " --ctc-model-dir '" + (tmp / "ctc").string() + "'";
    for (const std::string file : {"empty.wav", "garbage.wav"}) {
        const std::string path = "'" + (tmp / file).string() + "'";
        for (const std::string& args : {"transcribe " + path + broken, "stream " + path + " --sliding-window" + broken,
                                        "spot " + path + " --vocabulary '" + (tmp / "terms.txt").string() + "'" + ctc,
                                        "ctc-decode " + path + ctc}) {
            const ToolRun r = run(args);
            EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
            EXPECT_NE(r.out.find((tmp / file).string()), std::string::npos) << args << "\n" << r.out;
            EXPECT_EQ(r.out.find("model.onnx"), std::string::npos) << args << "\n" << r.out;
        }
    }
}

}  // namespace
