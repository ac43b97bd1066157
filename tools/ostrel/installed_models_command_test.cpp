// Model folders a user installed survive every command: each command runs on a copy of a real
// folder (without the compiled-model marker, or with a broken model) and the folder is compared,
// file by file and byte by byte, before and after.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "Diarizer/support/ScriptedOfflineModels.hpp"
#include "TTS/Kestril/support/KestrilFixtures.hpp"
#include "TTS/LuxTts/support/TinyLuxTts.hpp"
#include "TTS/NeuTts/support/TinyNeuTts.hpp"
#include "TTS/PocketTTS/support/PocketTtsFixtures.hpp"
#include "TTS/StyleTTS2/support/StyleTTS2Fixtures.hpp"
#include "TTS/Supertonic3/support/Supertonic3Fixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "speech/Shared/Audio/AudioWAV.hpp"
#include "support/FakeHub.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runCommand;
using ostrel::tool::testing::ToolRun;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every entry below the folder with its size and a hash of its bytes ("/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string bytes = e.is_directory() ? "" : readAll(e.path());
        out[fs::relative(e.path(), folder).generic_string()] =
            e.is_directory() ? "/" : std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// What a hand-installed folder often lacks: the marker file this runtime never reads.
void removeMarkers(const fs::path& folder) {
    std::vector<fs::path> markers;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename() == "coremldata.bin") markers.push_back(e.path());
    ASSERT_FALSE(markers.empty()) << folder;
    for (const auto& m : markers) fs::remove(m);
}

class InstalledModels : public ::testing::Test {
protected:
    // The tool under a private home. The hub address is a closed local port unless a test has
    // its own hub: nothing leaves the machine.
    ToolRun run(const std::string& args, const std::string& hubURL = "http://127.0.0.1:9") const {
        const std::string env = "env -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME='" + home.path().string() +
                                "' REGISTRY_URL=" + hubURL + " ";
        return runCommand(env + std::string(OSTREL_TOOL) + " " + args + " 2>&1");
    }
    std::string quoted(const fs::path& p) const { return "'" + p.string() + "'"; }
    fs::path mine() const { return home / "mine"; }
    fs::path out() const { return home / "out.wav"; }

    platform::ml::testing::TempFolder home;
};

TEST_F(InstalledModels, OfflineDiarizationLoadsTheNamedFolderAsItStandsAndNeverDeletesIt) {
    const fs::path folder = mine() / "speaker-diarization";
    ostrel::testing::writeOfflineModels(folder);
    removeMarkers(folder);
    std::vector<float> audio;
    for (int i = 0; i < 12; ++i) audio.insert(audio.end(), 5 * 16000, i % 2 == 0 ? 0.1f : 0.2f);
    const auto wav = ostrel::AudioWAV::data(audio, 16000, false);
    std::ofstream(home / "two.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                            static_cast<std::streamsize>(wav.size()));

    // The repository folder or the folder above it.
    for (const fs::path& named : {mine(), folder}) {
        const auto before = snapshot(mine());
        const ToolRun r = run("diarize " + quoted(home / "two.wav") + " --offline --model-dir " + quoted(named));
        EXPECT_EQ(r.status, 0) << named << "\n" << r.out;
        EXPECT_NE(r.out.find("\tspeaker S2\n"), std::string::npos) << r.out;
        EXPECT_EQ(snapshot(mine()), before) << named;
    }

    // A model that cannot be loaded is named in the error, and the folder stays as it was.
    std::ofstream(folder / "Embedding.mlmodelc" / "model.onnx", std::ios::binary) << "not a model";
    fs::remove(folder / "FBank.mlmodelc" / "model.onnx");
    auto before = snapshot(mine());
    ToolRun r = run("diarize " + quoted(home / "two.wav") + " --offline --model-dir " + quoted(mine()));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ostrel: Model 'Embedding.mlmodelc': cannot be loaded from " +
                         (folder / "Embedding.mlmodelc" / "model.onnx").string()),
              std::string::npos)
        << r.out;
    EXPECT_EQ(snapshot(mine()), before);
    std::ofstream(folder / "Embedding.mlmodelc" / "model.onnx", std::ios::binary)
        << ostrel::testing::offlineModelFiles().at("Embedding.mlmodelc/model.onnx");
    before = snapshot(mine());
    r = run("diarize " + quoted(home / "two.wav") + " --offline --model-dir " + quoted(mine()));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ostrel: Missing model.onnx in model: " + (folder / "FBank.mlmodelc").string()), std::string::npos)
        << r.out;
    EXPECT_EQ(snapshot(mine()), before);
}

// StyleTTS2, Kestril and Supertonic-3 from a named folder whose bundles have no marker, with
// and without --offline: they speak, and the folder is unchanged.
TEST_F(InstalledModels, SpeechEnginesUseANamedFolderWithoutMarkersAsItStands) {
    ostrel::testing::writeStyleTTS2Models(mine() / "styletts2");
    ostrel::testing::writeKokoroAssets(mine() / "kokoro");
    ostrel::testing::writeKestrilModels(mine() / "kestril-v2-coreml" / "micro");
    ostrel::testing::writeSupertonic3Repo(mine() / "supertonic-3");
    removeMarkers(mine());
    // The pronunciation lexicon always lives in the home cache.
    ostrel::testing::writeKokoroAssets(home / ".cache" / "ostrel" / "Models" / "kokoro");
    ostrel::testing::writeReferenceWav(home / "ref.wav", 0.5, 16000);

    struct Case {
        std::string engine, args, broken;
    };
    const std::vector<Case> cases{
        {"styletts2", "'Hello, world.' --reference " + quoted(home / "ref.wav"), "styletts2/bert_fp16.mlmodelc/model.onnx"},
        {"kestril", "'Hello world.'", "kestril-v2-coreml/micro/encoder.mlmodelc/model.onnx"},
        {"supertonic", "'Guten Tag.' --voice f2 --language de --steps 2 --speed 1",
         "supertonic-3/Vocoder.mlmodelc/model.onnx"},
    };
    for (const auto& c : cases) {
        for (const std::string offline : {"", " --offline"}) {
            const auto before = snapshot(mine());
            fs::remove(out());
            const ToolRun r = run("speak " + c.args + " --engine " + c.engine + " --cpu --model-dir " + quoted(mine()) +
                                  offline + " -o " + quoted(out()));
            EXPECT_EQ(r.status, 0) << c.engine << offline << "\n" << r.out;
            EXPECT_TRUE(fs::exists(out())) << c.engine << offline;
            EXPECT_EQ(snapshot(mine()), before) << c.engine << offline;
        }
    }

    // A model that cannot be loaded is named in the error, and the folder stays as it was.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path broken = mine() / cases[i].broken;
        ASSERT_TRUE(fs::exists(broken)) << broken;
        std::ofstream(broken, std::ios::binary) << "not a model";
        const auto before = snapshot(mine());
        const ToolRun r = run("speak " + cases[i].args + " --engine " + cases[i].engine + " --cpu --offline --model-dir " +
                              quoted(mine()) + " -o " + quoted(out()));
        EXPECT_EQ(r.status, 1) << cases[i].engine << "\n" << r.out;
        EXPECT_NE(r.out.find("cannot be loaded from " + broken.string()), std::string::npos) << r.out;
        EXPECT_EQ(snapshot(mine()), before) << cases[i].engine;
    }
}

// A hand-installed multifunction state model without the marker, with a hub that answers: the
// pack is complete, so nothing is fetched and nothing removed.
TEST_F(InstalledModels, PocketTtsKeepsAHandInstalledStateModelWhileTheHubIsReachable) {
    const fs::path pack = mine() / "Models" / "pocket-tts" / "v2.1" / "english";
    ostrel::testing::writeStateModel(pack / "pocket_state.mlmodelc", 6, ostrel::testing::EosScript::always);
    ostrel::testing::writeMimiDecoderModel(pack / "mimi_decoder.mlmodelc", false);
    ostrel::testing::writeConstants(pack);
    for (const auto& e : fs::recursive_directory_iterator(mine()))
        if (e.path().filename() == "coremldata.bin") fs::remove(e.path());
    ASSERT_TRUE(fs::exists(pack / "pocket_state.mlmodelc"));

    // The published pack, which has no state model.
    ostrel::testing::FakeHub hub;
    platform::ml::testing::TempFolder source;
    ostrel::testing::writeTinyPack(source.path());
    for (const auto& e : fs::recursive_directory_iterator(source.path()))
        if (e.is_regular_file())
            hub.addFile("Brenvale/pocket-tts-coreml",
                        "v2.1/english/" + fs::relative(e.path(), source.path()).generic_string(), readAll(e.path()));

    const auto before = snapshot(mine());
    const ToolRun r = run("speak 'Hello there.' --engine pocket-tts --placement ane-state --model-dir " +
                              quoted(mine()) + " -o " + quoted(out()),
                          hub.baseURL());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(out()));
    EXPECT_EQ(snapshot(mine()), before);
    EXPECT_EQ(hub.countRequests("pocket_state"), 0);
}

// LuxTTS and NeuTTS take a present, loadable folder without the marker as it stands.
TEST_F(InstalledModels, LuxTtsAndNeuTtsUseALoadableFolderWithoutMarkers) {
    ostrel::testing::luxtts::writeRepo(mine() / "luxtts");
    ostrel::testing::luxtts::writePrompt(home / "ref.wav", 100 * 256 - 128, 0.2f);
    ostrel::testing::neutts::writeRepo(mine() / "neutts-2e");
    removeMarkers(mine());
    const std::vector<std::string> commands{
        "speak --phonemes-in 'ab\u02C8\u0259' --engine luxtts --reference " + quoted(home / "ref.wav") +
            " --reference-phonemes ab",
        "speak 'Hello world' --engine neutts --speaker paul --emotion happy --top-k 1",
    };
    for (const auto& command : commands) {
        const auto before = snapshot(mine());
        fs::remove(out());
        const ToolRun r = run(command + " --model-dir " + quoted(mine()) + " -o " + quoted(out()));
        EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
        EXPECT_TRUE(fs::exists(out())) << command;
        EXPECT_EQ(snapshot(mine()), before) << command;
    }
}

}  // namespace
