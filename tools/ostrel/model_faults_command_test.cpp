// What the voice activity and diarization commands say when the models or the audio are not
// what they need: a model that cannot be loaded, a folder holding part of a model set, a file
// too short for one chunk, a file that is not audio. The tool runs under a private home with
// the hub on a closed local port.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <fstream>
#include <string>

#include "Diarizer/support/ScriptedDiarizerModels.hpp"
#include "Diarizer/support/ScriptedOfflineModels.hpp"
#include "Diarizer/support/ScriptedSortformer.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::ToolRun;

class ModelFaults : public ::testing::Test {
protected:
    ToolRun run(const std::string& args) const {
        const std::string env = "env -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME='" + home.path().string() +
                                "' REGISTRY_URL=http://127.0.0.1:9 ";
        return ostrel::tool::testing::runCommand(env + std::string(OSTREL_TOOL) + " " + args + " 2>&1");
    }
    std::string quoted(const fs::path& p) const { return "'" + p.string() + "'"; }
    void expectOneLine(const ToolRun& r) const {
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line expected:\n" << r.out;
        EXPECT_EQ(r.out.rfind("ostrel: ", 0), 0u) << r.out;
    }
    platform::ml::testing::TempFolder home;
};

}  // namespace

TEST_F(ModelFaults, AGarbageVoiceModelInItsCacheIsNamedWithItsFolderNotAsAnUnreachableServer) {
    const std::string model = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
    ostrel::tool::testing::writeWav(home / "speech.wav", std::vector<float>(16000, 0.0f), false);
    // The default cache, and the cache under a named base folder.
    struct Case {
        fs::path folder;
        std::string option;
    } cases[] = {
        {home / ".local" / "share" / "Ostrel" / "Models" / "silero-vad" / model, ""},
        {home / "base" / "Models" / "silero-vad" / model, " --model-dir " + quoted(home / "base")},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.folder);
        std::ofstream(c.folder / "coremldata.bin") << "core";
        std::ofstream(c.folder / "model.onnx") << "these bytes are no model";
        const ToolRun r = run("vad " + quoted(home / "speech.wav") + c.option);
        EXPECT_EQ(r.status, 1) << r.out;
        const auto said = r.out.find("ostrel: Model '" + model + "': cannot be loaded from " + (c.folder / "model.onnx").string());
        ASSERT_NE(said, std::string::npos) << r.out;
        // The command's own line blames the file, not the network (the library's warnings above it
        // may tell that the fresh copy could not be fetched).
        const std::string line = r.out.substr(said, r.out.find('\n', said) - said);
        EXPECT_EQ(line.find("server"), std::string::npos) << r.out;
        // Nothing was removed.
        EXPECT_TRUE(fs::exists(c.folder / "model.onnx")) << c.folder;
    }
}

TEST_F(ModelFaults, SortformerOnAFileShorterThanOneChunkSaysSo) {
    ostrel::testing::writeScriptedSortformer(home / "Sortformer.mlmodelc");
    ostrel::tool::testing::writeWav(home / "short.wav", ostrel::testing::toneAudio({{0.5, ostrel::testing::kLowTone}}),
                                    false);
    for (const std::string& mode : {"", " --stream"}) {
        const ToolRun r = run("diarize " + quoted(home / "short.wav") + " --engine sortformer" + mode + " --model " +
                              quoted(home / "Sortformer.mlmodelc"));
        EXPECT_EQ(r.status, 1) << mode << "\n" << r.out;
        expectOneLine(r);
        EXPECT_NE(r.out.find("ostrel: " + (home / "short.wav").string() + " is shorter than one chunk of the engine ("),
                  std::string::npos)
            << mode << "\n" << r.out;
        EXPECT_EQ(r.out.find("no speech"), std::string::npos) << r.out;
    }
}

TEST_F(ModelFaults, OnlineDiarizationLoadsANamedFolderAsItStandsAndNamesTheMissingModel) {
    std::vector<float> audio = ostrel::testing::scriptedAudio({{3, 0.1f}, {3, 0.2f}});
    ostrel::tool::testing::writeWav(home / "two.wav", audio, false);
    const fs::path full = home / "full" / "speaker-diarization";
    ostrel::testing::writeScriptedDiarizerModels(full);
    // The repository folder, or the folder above it: both load without the hub.
    for (const fs::path& named : {full, full.parent_path()}) {
        const ToolRun r = run("diarize " + quoted(home / "two.wav") + " --model-dir " + quoted(named));
        EXPECT_EQ(r.status, 0) << named << "\n" << r.out;
    }
    // Half a set, in a folder of any name or in one named after the repository: the missing
    // model is named where it was looked for.
    for (const fs::path& half : {home / "half", home / "other" / "speaker-diarization"}) {
        ostrel::testing::writeScriptedDiarizerModels(half);
        fs::remove_all(half / "wespeaker_v2.mlmodelc");
        const ToolRun r = run("diarize " + quoted(home / "two.wav") + " --model-dir " + quoted(half));
        EXPECT_EQ(r.status, 1) << r.out;
        expectOneLine(r);
        EXPECT_NE(r.out.find((half / "wespeaker_v2.mlmodelc").string()), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("speaker-diarization/speaker-diarization"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(half / "pyannote_segmentation.mlmodelc")) << half;
    }
}

TEST_F(ModelFaults, AnUnreadableFileIsOneLineWithTheFileAndTheReason) {
    ostrel::testing::writeOfflineModels(home / "models" / "speaker-diarization");
    std::ofstream(home / "notes.wav") << "these are notes, not audio\n";
    const ToolRun r = run("diarize " + quoted(home / "notes.wav") + " --offline --model-dir " + quoted(home / "models"));
    EXPECT_EQ(r.status, 1) << r.out;
    expectOneLine(r);
    EXPECT_EQ(r.out.rfind("ostrel: The audio file \"" + (home / "notes.wav").string() + "\" cannot be opened (", 0), 0u)
        << r.out;
    for (const char* wrapper : {"failed", "Failed", "error:", "Error"})
        EXPECT_EQ(r.out.find(wrapper), std::string::npos) << wrapper << " in " << r.out;
}
