// `ostrel transcribe --model-dir models/demo-tdt-en` on real speech: fresh sentences from the demo
// model's word list, spoken by espeak-ng, first in the voices it was trained on, then in voices,
// variants and speeds it never heard. The word error rates are printed for the record.

#include "command_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::tool::testing {
namespace {

namespace fs = std::filesystem;

const fs::path demoModel = OSTREL_DEMO_MODEL_DIR;

// New sentences in the training voices must come out with under 5 % of their words wrong; voices
// it never heard are held to what the model reached, with a margin (both figures are on its README).
constexpr double trainingLimit = 0.05;
constexpr double heldOutLimit = 0.2;

struct Voice {
    std::string name;
    int speed;
    int pitch;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Word-level edit distance.
std::size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    std::vector<std::size_t> row(hypothesis.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] != hypothesis[j - 1])});
            diagonal = up;
        }
    }
    return row.back();
}

class DemoModel : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
        ASSERT_TRUE(fs::exists(demoModel / "words.txt")) << demoModel;
        std::ifstream in(demoModel / "words.txt");
        for (std::string w; std::getline(in, w);)
            if (!w.empty()) vocabulary_.push_back(w);
        folder_ = fs::temp_directory_path() / ("ostrel-demo-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Speaks `text` into a WAV file at espeak-ng's own rate (22,050 Hz): the recogniser converts it.
    fs::path speak(const std::string& text, const Voice& voice, int index) {
        const fs::path file = folder_ / ("take-" + std::to_string(index) + ".wav");
        // The words are plain lower-case letters, so the text needs no quoting beyond the quotes.
        const std::string command = "espeak-ng -v " + voice.name + " -s " + std::to_string(voice.speed) + " -p " +
                                    std::to_string(voice.pitch) + " -w " + file.string() + " \"" + text + "\"";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return file;
    }

    // Standard output of `ostrel transcribe FILE` with the demo model.
    static ToolRun transcribe(const fs::path& file) {
        return runTool("transcribe " + file.string() + " --model-dir " + demoModel.string(), " 2>/dev/null");
    }

    // Word error rate over 30 fresh sentences, cycling through `voices`, printed under `label`.
    double wordErrorRate(const std::vector<Voice>& voices, unsigned seed, const char* label) {
        std::mt19937 rng(seed);
        std::size_t errors = 0, total = 0;
        for (int i = 0; i < 30; ++i) {
            std::string sentence;
            const int n = 3 + static_cast<int>(rng() % 5);
            for (int k = 0; k < n; ++k) sentence += (k ? " " : "") + vocabulary_[rng() % vocabulary_.size()];
            const fs::path file = speak(sentence, voices[static_cast<std::size_t>(i) % voices.size()], i);
            const ToolRun run = transcribe(file);
            EXPECT_EQ(run.status, 0) << run.out;
            const auto reference = words(sentence), hypothesis = words(run.out);
            errors += wordErrors(reference, hypothesis);
            total += reference.size();
            if (reference != hypothesis) std::printf("  \"%s\" -> \"%s\"\n", sentence.c_str(), run.out.substr(0, run.out.find('\n')).c_str());
        }
        const double rate = static_cast<double>(errors) / static_cast<double>(total);
        std::printf("word error rate, %s: %.1f%%\n", label, 100.0 * rate);
        return rate;
    }

    std::vector<std::string> vocabulary_;
    fs::path folder_;
};

TEST_F(DemoModel, TranscribesNewSentencesInTheTrainingVoices) {
    const std::vector<Voice> voices{{"en-us", 160, 50}, {"en-gb+m2", 150, 40}, {"en-gb-x-rp+f2", 175, 60},
                                    {"en-029+m3", 135, 45}, {"en-gb-scotland+f1", 155, 55}, {"en-gb-x-gbclan+Andy", 180, 50}};
    EXPECT_LT(wordErrorRate(voices, 20261215, "training voices"), trainingLimit);
}

TEST_F(DemoModel, TranscribesHeldOutVoicesWithinItsMeasuredErrorRate) {
    const std::vector<Voice> voices{{"en-us-nyc", 145, 50}, {"en-gb-x-gbcwmd+m4", 170, 45}, {"en-us+f4", 190, 60},
                                    {"en-gb+m7", 145, 40}, {"en-us+john", 170, 50}, {"en-gb-x-rp+edward", 190, 55}};
    EXPECT_LT(wordErrorRate(voices, 4242, "held-out voices"), heldOutLimit);
}

#ifdef WENDLOW_TOOL
// The dictation pipeline over the same model set: the recogniser's text, cleaned (a take of plain
// words comes back with its first letter capitalised). The sentence is the model README's example.
TEST_F(DemoModel, DictationGivesTheRecognisedTextCleaned) {
    const fs::path file = speak("old actor was always late", {"en-us", 175, 50}, 0);
    const ToolRun recognised = transcribe(file);
    ASSERT_EQ(recognised.status, 0);
    const ToolRun dictated = runCommand(std::string(WENDLOW_TOOL) + " dictate " + file.string() + " --model-dir " +
                                        demoModel.string() + " 2>/dev/null");
    ASSERT_EQ(dictated.status, 0);
    ASSERT_FALSE(recognised.out.empty());
    std::string expected = recognised.out;
    expected[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[0])));
    EXPECT_EQ(dictated.out, expected);
    EXPECT_EQ(words(dictated.out), words("Old actor was always late"));
}

// Every entry below the folder with its size and a hash of its bytes ("/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string bytes = "/";
        if (!e.is_directory()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            bytes = s.str();
        }
        out[fs::relative(e.path(), folder).generic_string()] =
            e.is_directory() ? "/" : std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

// A copy of the demo model put where the application keeps its model cache is used as it is,
// with no network, and stays there byte for byte.
TEST_F(DemoModel, DictationUsesACopyInTheApplicationsModelCacheAndKeepsIt) {
    const fs::path home = folder_ / "home";
    const fs::path cache = home / ".local" / "share" / "Ostrel" / "Models" / "parakeet-tdt-0.6b-v2";
    fs::create_directories(cache.parent_path());
    fs::copy(demoModel, cache, fs::copy_options::recursive);
    const auto before = snapshot(cache);
    const fs::path file = speak("old actor was always late", {"en-us", 175, 50}, 0);
    const ToolRun dictated =
        runCommand("env -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME='" + home.string() +
                   "' REGISTRY_URL=http://127.0.0.1:9 " + std::string(WENDLOW_TOOL) + " dictate " + file.string() + " 2>&1");
    EXPECT_EQ(dictated.status, 0) << dictated.out;
    EXPECT_NE(dictated.out.find("Old actor was always late"), std::string::npos) << dictated.out;
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_EQ(snapshot(cache), before);
}
#endif

}  // namespace
}  // namespace ostrel::tool::testing
