// Runs `ostrel speak --engine kokoro` on a warm synthesis cache of scripted models.

#include <gtest/gtest.h>

#include "command_test_support.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include "TTS/G2P/support/G2PFixtures.hpp"
#include "TTS/KokoroAne/Mandarin/support/MandarinFixtures.hpp"
#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/ml/testing/OnnxModelBuilder.hpp"

namespace {

namespace fs = std::filesystem;
namespace kokoro = ostrel::testing::kokoro;
using ostrel::tool::testing::runCommand;
using ostrel::tool::testing::ToolRun;

class KokoroSpeakCommandTest : public ::testing::Test {
protected:
    KokoroSpeakCommandTest() {
        const fs::path models = home.path() / ".cache" / "ostrel" / "Models";
        kokoro::writeEnglishRepo(models / "kokoro-82m-coreml" / "ANE", kokoro::uniformDurations(3.0f));
        const fs::path shared = models / "kokoro";
        fs::create_directories(shared);
        std::ofstream(shared / "us_lexicon_cache.json")
            << R"({"lower": {"hello": ["h","ə","l","O"], "world": ["w","ɜ","ɹ","l","d"]}, "caseSensitive": {}})";
        std::ofstream(shared / "g2p_vocab.json")
            << R"({"grapheme_to_id": {"c": 4, "a": 5}, "id_to_phoneme": {"4": "k", "5": "æ", "6": "t", "7": "s"}})";
        ostrel::testing::writeEnglishG2PModels(shared, {4, 5, 6, 7}, 2);
    }
    // The hub address points at a closed local port: nothing leaves the machine.
    ToolRun run(const std::string& args) {
        const std::string env = "env HOME=" + home.path().string() + " REGISTRY_URL=http://127.0.0.1:9 ";
        return runCommand(env + std::string(OSTREL_TOOL) + " speak " + args + " 2>&1");
    }
    std::uintmax_t wavSize() const { return fs::file_size(home / "out.wav"); }
    std::string out() const { return (home / "out.wav").string(); }

    platform::ml::testing::TempFolder home;
};

}  // namespace

TEST_F(KokoroSpeakCommandTest, TextBecomesA24kHzWavFile) {
    const auto r = run("'Hello, world. cats' --engine kokoro -o " + out());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("phonemes: həlO, wɜɹld. kæts\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("voice: af_heart (english)"), std::string::npos) << r.out;
    const int frames = 2 + 17 * 3;
    EXPECT_NE(r.out.find("frames: " + std::to_string(frames) + " from 19 tokens"), std::string::npos) << r.out;
    EXPECT_EQ(wavSize(), 44u + frames * kokoro::samplesPerFrame * 2u);
}

TEST_F(KokoroSpeakCommandTest, PhonemesInSkipTheFrontEndAndUnitsExpandPerStage) {
    const auto r = run("--phonemes-in 'həlO' --engine kokoro --units M5 -o " + out());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("units: albert=cpuAndNeuralEngine, postAlbert=cpuAndNeuralEngine, "
                         "alignment=cpuAndNeuralEngine, prosody=cpuAndNeuralEngine, noise=cpuAndGPU, "
                         "vocoder=cpuAndNeuralEngine, tail=cpuAndGPU"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(wavSize(), 44u + (2 + 4 * 3) * kokoro::samplesPerFrame * 2u);
}

// Ready phonemes need neither the grapheme-to-phoneme models nor the lexicon: with none of them
// cached and the hub out of reach, they are still spoken.
TEST_F(KokoroSpeakCommandTest, PhonemesInNeedNoFrontEndFiles) {
    fs::remove_all(home / ".cache" / "ostrel" / "Models" / "kokoro");
    const auto r = run("--phonemes-in 'həlO' --engine kokoro -o " + out());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(wavSize(), 44u + (2 + 4 * 3) * kokoro::samplesPerFrame * 2u);
    // Text still needs them, and says so.
    EXPECT_NE(run("hello --engine kokoro -o " + out()).status, 0);
}

TEST_F(KokoroSpeakCommandTest, BadInputIsRefusedAndTheFrontEndViewStays) {
    EXPECT_EQ(run("hello --engine kokoro").status, 2) << "no output file";
    EXPECT_EQ(run("hello --engine kokoro --variant Mandarin -o " + out()).status, 2);
    const auto tooLong = run("--phonemes-in '" + std::string(511, 'a') + "' --engine kokoro -o " + out());
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_NE(tooLong.out.find("KokoroAne phoneme sequence has 511 characters (max 510)."), std::string::npos);
    const auto voice = run("hello --engine kokoro --voice zz_none -o " + out());
    EXPECT_EQ(voice.status, 1);
    EXPECT_NE(voice.out.find("KokoroAne voice 'zz_none' is not available for the english variant."), std::string::npos)
        << voice.out;
    const auto japanese = run("konnichiwa --engine kokoro --variant japanese -o " + out());
    EXPECT_EQ(japanese.status, 1);
    EXPECT_NE(japanese.out.find("Japanese variant has no text G2P frontend"), std::string::npos) << japanese.out;
    EXPECT_FALSE(fs::exists(home / "out.wav"));
    const auto view = run("--phonemes hello --engine kokoro");
    EXPECT_EQ(view.status, 0) << view.out;
    EXPECT_NE(view.out.find("text: hello"), std::string::npos) << view.out;
}

namespace {

class KokoroMandarinSpeakCommandTest : public KokoroSpeakCommandTest {
protected:
    KokoroMandarinSpeakCommandTest() {
        ostrel::testing::mandarin::writeMandarinRepo(
            home.path() / ".cache" / "ostrel" / "Models" / "kokoro-82m-coreml" / "ANE-zh", kokoro::uniformDurations(3.0f));
    }
};

}  // namespace

TEST_F(KokoroMandarinSpeakCommandTest, ChineseTextIsSpokenThroughTheMandarinFrontEnd) {
    auto r = run("'你好，世界' --engine kokoro --variant mandarin -o " + out());
    ASSERT_EQ(r.status, 0) << r.out;
    // The scripted polyphone model keeps 好 in the third tone as an override, so 你 keeps its own.
    EXPECT_NE(r.out.find("phonemes: ㄋㄧ3ㄏㄠ3,ㄕ十4ㄐㄝ4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("voice: zf_001 (mandarin)"), std::string::npos) << r.out;
    EXPECT_GT(wavSize(), 44u);

    std::ofstream(home / "words.txt") << "# mine\n世界 @ㄕ十4ㄐㄝ5\n";
    r = run("'世界' --engine kokoro --variant mandarin --zh-lexicon " + (home / "words.txt").string() + " -o " + out());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("phonemes: ㄕ十4ㄐㄝ5\n"), std::string::npos) << r.out;

    std::ofstream(home / "bad.txt") << "世界\n";
    r = run("'世界' --engine kokoro --variant mandarin --zh-lexicon " + (home / "bad.txt").string() + " -o " + out());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("MandarinCustomLexicon: line 1 has no tokens: '世界'"), std::string::npos) << r.out;
}
