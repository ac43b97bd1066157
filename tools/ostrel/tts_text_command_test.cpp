// Runs `ostrel tts-text` as a user would and checks what it prints.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "TTS/G2P/support/G2PFixtures.hpp"

namespace {

using ostrel::tool::testing::ToolRun;

ToolRun run(const std::string& args) { return ostrel::tool::testing::runTool("tts-text " + args); }

TEST(TtsTextCommandTest, SsmlTextOverridesAndChunks) {
    const auto r = run("--ssml --max-chunk 12 \"I say <phoneme ph='t ə m ɑ t o'>tomato</phoneme>, "
                       "<sub alias='World Health Organization'>WHO</sub>.\"");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ssml: I say tomato, World Health Organization.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("override: word 2 \"tomato\" -> t ə m ɑ t o\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("chunk: I say\nchunk: tomato,\nchunk: World\nchunk: Health\nchunk: Organization\nchunk: .\n"),
              std::string::npos)
        << r.out;
}

TEST(TtsTextCommandTest, NumbersBecomeWords) {
    const auto r = run("\"call 007 at 10:05am\"");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find_first_of("0123456789"), std::string::npos) << r.out;
}

TEST(TtsTextCommandTest, CatalogueUnitsAndBadInput) {
    const auto engines = run("--list-engines");
    EXPECT_EQ(engines.out, "pocket-tts\nkokoro\nstyletts2\nsupertonic\nluxtts\nneutts\nkestril\n");
    EXPECT_EQ(run("--units M5").out, "preset: aneTailGpu (ane-tail-gpu)\nunits: per model\n");
    EXPECT_EQ(run("--units nope").status, 2);
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("text --max-chunk 0").status, 2);
}

// A lexicon folder that cannot serve is one line naming the folder and the library's reason;
// the spoken-form lines before it still print, and the command fails.
TEST(TtsTextCommandTest, ALexiconFolderThatCannotServeIsNamed) {
    platform::ml::testing::TempFolder dir;
    std::filesystem::create_directories(dir / "no lexicon");
    std::filesystem::create_directories(dir / "outside tokens");
    std::ofstream(dir / "outside tokens" / "us_lexicon_cache.json") << R"({"lower": {}, "caseSensitive": {}})";
    struct Case {
        std::string folder, reason;
    } cases[] = {
        {(dir / "no lexicon").string(), "Processing failed: Missing lexicon cache (expected us_lexicon_cache.json)"},
        {(dir / "missing").string(), "Processing failed: Missing lexicon cache (expected us_lexicon_cache.json)"},
        {(dir / "outside tokens").string(),
         "Processing failed: us_lexicon_cache.json had no entries within the allowed token set"},
    };
    for (const auto& c : cases) {
        const auto err = ostrel::tool::testing::runTool("tts-text hello --lexicon '" + c.folder + "'", " 2>&1 >/dev/null");
        EXPECT_EQ(err.status, 1) << c.folder;
        EXPECT_EQ(err.out, "ostrel tts-text: " + c.folder + ": " + c.reason + "\n");
        const auto out = ostrel::tool::testing::runTool("tts-text hello --lexicon '" + c.folder + "'", " 2>/dev/null");
        EXPECT_EQ(out.out, "text: hello\nchunk: hello\n") << c.folder;
    }
}

// Without --max-chunk a chunk holds up to 240 characters: 240 stay one chunk, 241 split at the
// last space.
TEST(TtsTextCommandTest, ChunksHoldUpTo240CharactersByDefault) {
    std::string words = "hello";
    for (int i = 1; i < 40; ++i) words += " hello";  // 239 characters
    const auto one = run("'" + words + "s'");
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(one.out, "text: " + words + "s\nchunk: " + words + "s\n");
    const auto two = run("'" + words + " a'");
    EXPECT_EQ(two.status, 0) << two.out;
    EXPECT_EQ(two.out, "text: " + words + " a\nchunk: " + words + "\nchunk: a\n");
}

TEST(TtsTextCommandTest, WordsGetPhonemesFromTheLexiconThenTheModel) {
    platform::ml::testing::TempFolder dir;
    std::ofstream(dir / "us_lexicon_cache.json")
        << R"({"lower": {"hello": ["h","ə","l","O"], "world": ["w","ɜ","ɹ","l","d"], "three": ["θ","ɹ","i"]},)"
        << R"( "caseSensitive": {}})";
    std::ofstream(dir / "g2p_vocab.json")
        << R"({"grapheme_to_id": {"c": 4, "a": 5}, "id_to_phoneme": {"4": "k", "5": "æ", "6": "t", "7": "s"}})";
    ostrel::testing::writeEnglishG2PModels(dir.path(), {4, 5, 6, 7}, 2);
    const std::string d = dir.path().string();
    const auto r = run("\"Hello, world. 3 cats\" --lexicon " + d + " --g2p " + d);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("phonemes: Hello -> həlO (lexicon)\nphonemes: world -> wɜɹld (lexicon)\n"
                         "phonemes: three -> θɹi (lexicon)\nphonemes: cats -> kæts (g2p)\n"),
              std::string::npos)
        << r.out;
}

// The words resolve as Kokoro's English front end resolves them when it speaks: case-sensitive
// entries, letter names for "AI" and "US" and for short capitals, apostrophes kept.
TEST(TtsTextCommandTest, WordsResolveAsKokorosFrontEndDoes) {
    platform::ml::testing::TempFolder dir;
    std::ofstream(dir / "us_lexicon_cache.json")
        << R"({"lower": {"don't": ["d","O","n","t"], "and": ["æ","n","d"], "us": ["ʌ","s"]},)"
        << R"( "caseSensitive": {"A": ["A"], "I": ["I"], "N": ["ɛ","n"], "S": ["ɛ","s"], "U": ["j","u"]}})";
    const std::string d = dir.path().string();
    for (const std::string command : {"tts-text", "speak --phonemes"}) {
        const auto r = ostrel::tool::testing::runTool(command + " \"Don't, NASA, AI and US.\" --lexicon " + d);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("(unknown)"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("phonemes: Don't -> dOnt (lexicon)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("phonemes: NASA -> ɛn A ɛs A (lexicon)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("phonemes: AI -> A I (lexicon)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("phonemes: US -> ju ɛs (lexicon)\n"), std::string::npos) << r.out;
    }
}

TEST(TtsTextCommandTest, AMissingModelIsAnErrorOutsideTestRuns) {
    platform::ml::testing::TempFolder dir;
    const auto r = run("cats --g2p " + dir.path().string());
    const std::string command = std::string("env -u CI ") + OSTREL_TOOL + " tts-text cats --g2p " + dir.path().string() +
                                " >/dev/null 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
    EXPECT_EQ(r.status, 0) << r.out;  // CI=true: the word stays unknown, the run goes on
    EXPECT_NE(r.out.find("phonemes: cats -> ? (unknown)"), std::string::npos) << r.out;
}

}  // namespace

TEST(TtsTextCommandTest, SpeakIsTheSameCommandAndChecksTheEngineName) {
    const auto engines = ostrel::tool::testing::runTool("speak --list-engines");
    EXPECT_EQ(engines.status, 0);
    EXPECT_NE(engines.out.find("kokoro\n"), std::string::npos) << engines.out;
    const auto spoken = ostrel::tool::testing::runTool("speak --phonemes 'It costs $5.' --engine kokoro");
    EXPECT_EQ(spoken.status, 0) << spoken.out;
    EXPECT_NE(spoken.out.find("text: It costs five dollars."), std::string::npos) << spoken.out;
    const auto unknown = ostrel::tool::testing::runTool("speak --phonemes hello --engine nosuch");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.out.find("unknown engine nosuch"), std::string::npos) << unknown.out;
}
