// The commands on a fresh machine with no network: a new HOME, nothing in the model caches,
// and the model hub pointed at a closed local port. What setup installed is used; a model
// that cannot be had is reported in one line that says which set, where it was looked for
// and how to give a local copy.

#include "command_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VAD/support/VadFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::tool::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

class FreshMachine : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_.path() / "home");
        if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
        // A spoken sentence with silence around it.
        speech_ = home_.path() / "speech.wav";
        const std::string make = "espeak-ng -v en-us -w '" + (home_.path() / "raw.wav").string() +
                                 "' 'old actor was always late' && sox '" +
                                 (home_.path() / "raw.wav").string() + "' -r 16000 '" + speech_.string() +
                                 "' pad 1 1 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }

    // Runs a command line with the fresh HOME (no XDG folders), the hub on a closed port and
    // CI set; standard output and standard error apart.
    Outcome run(const std::string& program, const std::string& args, const std::string& extraEnv = "") {
        const fs::path errFile = home_.path() / "stderr.txt";
        const std::string env = "env -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME "
                                "-u WENDLOW_MODEL_DIR HOME=" + home().string() +
                                " REGISTRY_URL=http://127.0.0.1:9 MODEL_REGISTRY_URL=http://127.0.0.1:9 CI=true " +
                                extraEnv + " ";
        const auto r = runCommand(env + program + " " + args + " 2>'" + errFile.string() + "'");
        std::ifstream in(errFile);
        std::stringstream err;
        err << in.rdbuf();
        return {r.status, r.out, err.str()};
    }
    fs::path home() const { return home_.path() / "home"; }
    std::string speech() const { return "'" + speech_.string() + "'"; }

    platform::ml::testing::TempFolder home_;
    fs::path speech_;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The lines a command writes itself, without the library's warnings.
std::vector<std::string> ownLines(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& l : lines(text))
        if (l.find("] [WARN] [Ostrel.") == std::string::npos) out.push_back(l);
    return out;
}

TEST_F(FreshMachine, VadUsesTheSileroModelSetupInstalled) {
    if (!fs::exists(ostrel::testing::sileroWeights())) GTEST_SKIP() << "scripts/setup has not installed silero";
    const auto r = run(OSTREL_TOOL, "vad " + speech() + " --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["detector"], "silero");
    ASSERT_GE(doc["segments"].size(), 1u) << r.out;
    // The sentence lies inside the padding of one second on each side.
    const double start = doc["segments"][0]["start"];
    const double end = doc["segments"].back()["end"];
    EXPECT_GT(start, 0.9);
    EXPECT_LT(start, 1.9);
    EXPECT_GT(end - start, 1.0);
    // Nothing was fetched into the cache.
    EXPECT_FALSE(fs::exists(home() / ".local/share/Ostrel/Models/silero-vad"));
}

TEST_F(FreshMachine, VadWithNothingInstalledSaysWhatToDo) {
    const auto r = run(OSTREL_TOOL, "vad " + speech(), "WENDLOW_DEPS_DIR=" + (home_.path() / "none").string());
    EXPECT_EQ(r.status, 1);
    const auto all = ownLines(r.err);
    ASSERT_EQ(all.size(), 1u) << r.err;
    EXPECT_NE(all[0].find("silero-vad"), std::string::npos) << all[0];
    EXPECT_NE(all[0].find((home() / ".local/share/Ostrel/Models/silero-vad").string()), std::string::npos) << all[0];
    EXPECT_NE(all[0].find("--model PATH"), std::string::npos) << all[0];
}

// Each of these fetches a model set; offline, each ends in one line naming the set, the cache
// folder and the option to use. Of the library's log lines only its warnings show, each once.
struct OfflineCase {
    const char* name;
    const char* args;
    const char* modelSet;  // part of the set's name or repository
    const char* folder;    // below HOME
    const char* supply;
};

void PrintTo(const OfflineCase& c, std::ostream* os) { *os << c.name; }

class OfflineCommand : public FreshMachine, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(OfflineCommand, SaysWhichModelWhereAndHowToGiveOne) {
    const auto& c = GetParam();
    std::string args = c.args;
    if (const auto at = args.find("FILE"); at != std::string::npos) args.replace(at, 4, speech());
    if (const auto at = args.find("OUT"); at != std::string::npos) args.replace(at, 3, (home() / "out.wav").string());
    if (const auto at = args.find("HOME"); at != std::string::npos) args.replace(at, 4, home().string());
    const auto r = run(OSTREL_TOOL, args);
    EXPECT_EQ(r.status, 1) << r.out;
    const auto own = ownLines(r.err);
    std::vector<std::string> warnings;
    for (const auto& l : lines(r.err))
        if (l.find("] [WARN] [Ostrel.") != std::string::npos) warnings.push_back(l);
    ASSERT_EQ(own.size(), 1u) << r.err;
    const std::string& line = own[0];
    EXPECT_EQ(lines(r.err).back(), line) << "the command's own line comes last:\n" << r.err;
    EXPECT_NE(line.find(c.modelSet), std::string::npos) << line;
    EXPECT_NE(line.find((home() / c.folder).string()), std::string::npos) << line;
    EXPECT_NE(line.find("cannot be downloaded"), std::string::npos) << line;
    EXPECT_NE(line.find(c.supply), std::string::npos) << line;
    for (auto& w : warnings) w = w.substr(w.find(']') + 1);  // without the time
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(std::adjacent_find(warnings.begin(), warnings.end()), warnings.end()) << "a warning twice:\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OfflineCommand,
    ::testing::Values(
        OfflineCase{"transcribe", "transcribe FILE", "parakeet-tdt-0.6b-v2",
                    ".local/share/Ostrel/Models/parakeet-tdt-0.6b-v2", "--model-dir"},
        OfflineCase{"slidingWindow", "stream FILE --sliding-window", "parakeet-tdt-0.6b-v3",
                    ".local/share/Ostrel/Models/parakeet-tdt-0.6b-v3", "--model-dir"},
        OfflineCase{"diarize", "diarize FILE", "speaker-diarization", ".local/share/Ostrel/Models", "--model-dir DIR"},
        OfflineCase{"sensevoice", "transcribe FILE --engine sensevoice", "sensevoice",
                    ".local/share/Ostrel/Models", "--model-dir DIR"},
        OfflineCase{"kestril", "speak hello --engine kestril -o OUT", "kestril", ".cache/ostrel/Models", "--model-dir DIR"},
        // The LS-EEND variant and step asked for: its own folder of the repository.
        OfflineCase{"lseendCallhome", "diarize FILE --engine ls-eend --variant callhome --step 300ms",
                    "ls-eend-coreml/optimized/ch", ".local/share/Ostrel/Models/ls-eend/ch", "--model-dir DIR"},
        OfflineCase{"lseendDihard2", "diarize FILE --engine ls-eend --variant dih2", "ls-eend-coreml/optimized/dih2",
                    ".local/share/Ostrel/Models/ls-eend/dih2", "--model-dir DIR"},
        // A named base folder without the model: the folder below it that was looked in.
        OfflineCase{"vadModelDir", "vad FILE --model-dir HOME/vad-models", "silero-vad", "vad-models/Models/silero-vad",
                    "--model PATH"}),
    [](const ::testing::TestParamInfo<OfflineCase>& info) { return std::string(info.param.name); });

TEST_F(FreshMachine, TranscribeNamesTheBundledDemoModel) {
    const auto r = run(OSTREL_TOOL, "transcribe " + speech());
    EXPECT_EQ(r.status, 1);
    // The command's own line, after the library's warnings.
    const auto all = ownLines(r.err);
    ASSERT_EQ(all.size(), 1u) << r.err;
    EXPECT_EQ(all[0].rfind("ostrel: the Parakeet TDT 0.6B v2 model set (", 0), 0u) << all[0];
    EXPECT_NE(all[0].find("--model-dir " + std::string(OSTREL_DEMO_MODEL_DIR)), std::string::npos) << all[0];
    // And the demo model it names does the job.
    const auto demo = run(OSTREL_TOOL, "transcribe " + speech() + " --model-dir '" + OSTREL_DEMO_MODEL_DIR + "'");
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("was always"), std::string::npos) << demo.out;
}

#ifdef WENDLOW_TOOL
TEST_F(FreshMachine, DictateSaysWhichModelWhereAndHowToGiveOne) {
    const auto r = run(WENDLOW_TOOL, "dictate " + speech());
    EXPECT_EQ(r.status, 1) << r.out;
    const auto all = lines(r.err);
    ASSERT_EQ(all.size(), 1u) << r.err;
    EXPECT_NE(all[0].find("Parakeet TDT 0.6B v2"), std::string::npos) << all[0];
    EXPECT_NE(all[0].find((home() / ".local/share/Ostrel/Models/parakeet-tdt-0.6b-v2").string()), std::string::npos)
        << all[0];
    EXPECT_NE(all[0].find("--model-dir DIR"), std::string::npos) << all[0];
    EXPECT_NE(all[0].find("demo-tdt-en"), std::string::npos) << all[0];
    // The variable the application reads gives the same as the option.
    const auto local = run(WENDLOW_TOOL, "dictate " + speech(), std::string("WENDLOW_MODEL_DIR=") + OSTREL_DEMO_MODEL_DIR);
    ASSERT_EQ(local.status, 0) << local.err;
    EXPECT_NE(local.out.find("was always"), std::string::npos) << local.out;
}
#endif

}  // namespace
}  // namespace ostrel::tool::testing
