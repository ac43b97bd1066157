// Runs `ostrel speak` as a user would for what every engine shares: the engine names, TEXT and
// the output file.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::tool::testing::runTool;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(SpeakCommandTest, TheListedEnginesAreTheNamesEngineTakes) {
    const auto listed = runTool("speak --list-engines", " 2>/dev/null");
    ASSERT_EQ(listed.status, 0);
    EXPECT_EQ(lines(listed.out),
              (std::vector<std::string>{"pocket-tts", "kokoro", "styletts2", "supertonic", "luxtts", "neutts", "kestril"}));
    EXPECT_EQ(runTool("tts-text --list-engines", " 2>/dev/null").out, listed.out);
    // Each listed name reaches its engine: without -o every engine stops at its own usage text.
    for (const auto& name : lines(listed.out)) {
        const auto r = runTool("speak hello --engine " + name);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.out.find("unknown engine"), std::string::npos) << name << ": " << r.out;
        EXPECT_NE(r.out.find("--engine " + name), std::string::npos) << name << ": " << r.out;
    }
}

TEST(SpeakCommandTest, AnUnknownEngineIsNamedUnderSpeak) {
    // Names the library uses elsewhere, and plain mistakes, are refused alike.
    for (const std::string name : {"supertonic3", "pocketTts", "kokoroAne", "neuTts", "nosuch"}) {
        for (const std::string args : {"speak hello -o out.wav --engine " + name, "speak --phonemes hello --engine " + name}) {
            const auto r = runTool(args);
            EXPECT_EQ(r.status, 2) << args;
            EXPECT_EQ(r.out, "ostrel speak: unknown engine " + name + " (ostrel speak --list-engines lists them)\n")
                << args;
        }
    }
    const auto textCommand = runTool("tts-text hello --engine nosuch");
    EXPECT_EQ(textCommand.out, "ostrel tts-text: unknown engine nosuch (ostrel speak --list-engines lists them)\n");
}

TEST(SpeakCommandTest, TextProblemsAreSaid) {
    platform::ml::testing::TempFolder dir;
    const std::string out = (dir / "out.wav").string();
    struct Case {
        std::string args, problem;
    };
    const std::vector<Case> cases{
        {"'' --engine kokoro -o " + out, "ostrel speak: TEXT is empty\n"},
        {"'' --engine supertonic -o " + out, "ostrel speak: TEXT is empty\n"},
        {"'' --engine neutts -o " + out, "ostrel speak: TEXT is empty\n"},
        {"one two --engine luxtts -o " + out, "ostrel speak: unexpected argument two (one TEXT; quote it, or put it after --)\n"},
        {"--phonemes ''", "ostrel speak: TEXT is empty\n"},
    };
    for (const auto& c : cases) {
        const auto r = runTool("speak " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out.rfind(c.problem, 0), 0u) << c.args << ": " << r.out;
    }
    // After "--" a text may start with "-": the front end shows it.
    const auto dashed = runTool("speak --phonemes -- '-5 degrees'");
    EXPECT_EQ(dashed.status, 0) << dashed.out;
    EXPECT_EQ(dashed.out.rfind("text: ", 0), 0u) << dashed.out;
    EXPECT_NE(dashed.out.find("five degrees"), std::string::npos) << dashed.out;
}

TEST(SpeakCommandTest, AnOutputFileInAMissingFolderIsRefusedAndTheFolderNotMade) {
    platform::ml::testing::TempFolder dir;
    const fs::path missing = dir / "no" / "such";
    for (const std::string engine : {"pocket-tts", "kokoro", "styletts2", "supertonic", "luxtts", "neutts", "kestril"}) {
        const std::string extra = engine == "styletts2" || engine == "luxtts" ? " --reference ref.wav" : "";
        const std::string more = engine == "luxtts" ? " --reference-text hi" : "";
        const auto r = runTool("speak hello --engine " + engine + extra + more + " -o " + (missing / "out.wav").string());
        EXPECT_EQ(r.status, 2) << engine << ": " << r.out;
        EXPECT_EQ(r.out, "ostrel speak: no folder " + missing.string() + " for " + (missing / "out.wav").string() + "\n")
            << engine;
        EXPECT_FALSE(fs::exists(dir / "no")) << engine;
    }
}

}  // namespace
