// The synthesisers with --offline on a machine whose caches hold nothing: one line says which model
// set is missing, the folder it was looked for in and how to give a local copy.

#include "command_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::tool::testing {
namespace {

namespace fs = std::filesystem;

struct SpeakOutcome {
    int status;
    std::string out, err;
};

class EmptyCaches : public ::testing::Test {
protected:
    EmptyCaches() {
        fs::create_directories(home());
        std::vector<float> voice(24000);
        for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = 0.3f * static_cast<float>((i % 120) < 60 ? 1 : -1);
        writeWav(reference(), voice, false);
    }
    // Runs `ostrel ARGS` with the fresh HOME and the hub on a closed port; the two streams apart.
    SpeakOutcome run(const std::string& args) {
        const fs::path errFile = dir_.path() / "stderr.txt";
        const auto r = runCommand("env -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME=" + home().string() +
                                  " REGISTRY_URL=http://127.0.0.1:9 MODEL_REGISTRY_URL=http://127.0.0.1:9 CI=true " +
                                  OSTREL_TOOL + " " + args + " 2>'" + errFile.string() + "'");
        std::ifstream in(errFile);
        std::stringstream err;
        err << in.rdbuf();
        return {r.status, r.out, err.str()};
    }
    fs::path home() const { return dir_.path() / "home"; }
    fs::path reference() const { return dir_.path() / "ref.wav"; }
    std::string out() const { return (dir_.path() / "out.wav").string(); }

    platform::ml::testing::TempFolder dir_;
};

struct Engine {
    const char* name;
    const char* args;  // REF stands for the reference recording
    const char* modelSet;
};

void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

class OfflineSynthesiser : public EmptyCaches, public ::testing::WithParamInterface<Engine> {};

TEST_P(OfflineSynthesiser, SaysWhichModelSetWhereAndHowToGiveOne) {
    std::string args = GetParam().args;
    if (const auto at = args.find("REF"); at != std::string::npos) args.replace(at, 3, reference().string());
    const auto r = run("speak " + args + " --offline -o " + out());
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    const std::string& line = lines[0];
    EXPECT_EQ(line.rfind("ostrel speak: the model set ", 0), 0u) << line;
    EXPECT_NE(line.find(GetParam().modelSet), std::string::npos) << line;
    EXPECT_NE(line.find("is not in " + (home() / ".cache/ostrel/Models").string()), std::string::npos) << line;
    EXPECT_NE(line.find("cannot be downloaded"), std::string::npos) << line;
    EXPECT_NE(line.find("Give a local copy with --model-dir DIR."), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(out()));
}

// Only --offline keeps the hub out: without it the engine asks the hub, so the reason is the
// unreachable server, not the offline switch.
TEST_P(OfflineSynthesiser, WithoutOfflineTheHubIsAsked) {
    std::string args = GetParam().args;
    if (const auto at = args.find("REF"); at != std::string::npos) args.replace(at, 3, reference().string());
    const auto asked = run("speak " + args + " -o " + out());
    EXPECT_EQ(asked.status, 1) << asked.err;
    EXPECT_NE(asked.err.find("cannot be downloaded"), std::string::npos) << asked.err;
    EXPECT_EQ(asked.err.find("offline mode"), std::string::npos) << asked.err;
    const auto offline = run("speak " + args + " --offline -o " + out());
    EXPECT_NE(offline.err.find("offline mode"), std::string::npos) << offline.err;
    EXPECT_FALSE(fs::exists(out()));
}

INSTANTIATE_TEST_SUITE_P(
    Engines, OfflineSynthesiser,
    ::testing::Values(Engine{"StyleTTS2", "hello --engine styletts2 --reference REF", "StyleTTS-2-coreml"},
                      Engine{"Kestril", "hello --engine kestril", "kestril-v2-coreml/micro"},
                      Engine{"Supertonic", "hello --engine supertonic", "supertonic-3-coreml"},
                      Engine{"LuxTTS", "hello --engine luxtts --reference REF --reference-text 'hello there'", "luxtts-coreml"}),
    [](const ::testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

// StyleTTS2 reads its reference recording before it fetches or loads a model: a missing one is told
// first, with its name.
TEST_F(EmptyCaches, StyleTts2TellsAMissingReferenceBeforeTheModels) {
    const auto r = run("speak hello --engine styletts2 --offline --reference " + (dir_.path() / "none.wav").string() +
                       " -o " + out());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("StyleTTS2 reference audio could not be loaded: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("none.wav"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be downloaded"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ostrel::tool::testing
