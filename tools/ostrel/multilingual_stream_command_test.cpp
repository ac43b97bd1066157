#include <gtest/gtest.h>

#include "ASR/Parakeet/Streaming/support/ScriptedMultilingualModels.hpp"
#include "command_test_support.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace ostrel::tool::testing {
namespace {

namespace fs = std::filesystem;
using ostrel::testing::MultilingualModelSetOptions;

class MultilingualStreamCommand : public ::testing::Test {
protected:
    MultilingualStreamCommand() {
        options.script = {{0, {3, 4}}, {3, {5}}, {5, {8}}};
        ostrel::testing::writeMultilingualModelSet(temp / "variant", options);
        std::vector<float> audio;
        for (int i = 0; i < 4; ++i) {
            const auto c = ostrel::testing::multilingualChunk(options);
            audio.insert(audio.end(), c.begin(), c.end());
        }
        writeWav(temp / "speech.wav", audio, true);
    }
    std::string args(const std::string& extra) const {
        return "stream " + (temp / "speech.wav").string() + " --variant multilingual-160ms --model-dir " + (temp / "variant").string() +
               " " + extra;
    }
    MultilingualModelSetOptions options;
    platform::ml::testing::TempFolder temp;
};

TEST_F(MultilingualStreamCommand, StreamsAFileAndPrintsPartialsLanguageAndTheFinalText) {
    // The encoder hears words only with the prompt the language asks for.
    options.expectedPromptId = 4;
    ostrel::testing::writeMultilingualModelSet(temp / "variant", options);
    const auto r = runTool(args("--language de"), " 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Nemotron multilingual streaming (160ms chunks, prompt 4 for de)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("partial: hallo\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("partial: hallo welt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("language: de\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tokens: 4, chunks: 4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("final: hallo welt,\n"), std::string::npos) << r.out;
    options.expectedPromptId = 101;
    ostrel::testing::writeMultilingualModelSet(temp / "variant", options);
    const auto p = runTool(args("--punctuate"), " 2>/dev/null");
    EXPECT_NE(p.out.find("prompt 101 for auto"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("final: Hallo welt,.\n"), std::string::npos) << p.out;
}

TEST_F(MultilingualStreamCommand, BadRequestsAreRefusedWithAReason) {
    auto r = runTool(args("").replace(args("").find("multilingual-160ms"), 18, "multilingual-fast"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("unknown multilingual variant multilingual-fast"), std::string::npos) << r.out;
    r = runTool(args("--language"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--language needs a value"), std::string::npos) << r.out;
    r = runTool(args("--model-dir " + (temp / "nowhere").string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("metadata.json not found at"), std::string::npos) << r.out;
}

TEST_F(MultilingualStreamCommand, AVariantWhoseChunkSizeIsNotTheFoldersIsRefused) {
    // The folder holds 160 ms models; the command must not run them under another variant's name.
    for (const std::string asked : {"multilingual-1120ms", "multilingual-560ms"}) {
        const std::string args = "stream " + (temp / "speech.wav").string() + " --variant " + asked + " --model-dir " +
                                 (temp / "variant").string();
        const auto r = runTool(args);
        EXPECT_EQ(r.status, 2) << r.out;
        const std::string ms = asked.substr(std::string("multilingual-").size());
        EXPECT_NE(r.out.find("ostrel: the models in " + (temp / "variant").string() + " stream 160ms chunks, not the " + ms +
                             " of " + asked + " (use --variant multilingual-160ms with this folder)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(runTool(args, " 2>/dev/null").out, "") << "nothing is streamed";
    }
}

}  // namespace
}  // namespace ostrel::tool::testing
