#include <gtest/gtest.h>

#include <cstring>

#include "TTS/KokoroAne/support/KokoroFixtures.hpp"
#include "platform/Error.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"
#include "speech/TTS/KokoroAne/KokoroAneManager.hpp"
#include "speech/TTS/Shared/TtsTypes.hpp"
#include "support/HubFixture.hpp"

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

const char* kLexicon = R"({"lower": {"hello": ["h","ə","l","O"], "world": ["w","ɜ","ɹ","l","d"]},
                            "caseSensitive": {"A": ["A"]}})";

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class KokoroAneManagerTest : public HubFixture {
protected:
    KokoroAneManagerTest() {
        kokoro::writeEnglishRepo(models() / "kokoro-82m-coreml" / "ANE", kokoro::uniformDurations(3.0f));
        fs::create_directories(models() / "kokoro");
        writeFile(models() / "kokoro" / "us_lexicon_cache.json", kLexicon);
    }
    fs::path models() const { return TtsCacheDirectory::ensure() / "Models"; }

    KokoroAneManager::Options options() {
        KokoroAneManager::Options o;
        o.englishG2P = KokoroAneManager::EnglishG2P{
            [this] { ++g2pChecks; },
            [this](const std::string& word) -> std::optional<std::vector<std::string>> {
                asked.push_back(word);
                if (word == "cats") return std::vector<std::string>{"k", "æ", "t", "s"};
                return std::nullopt;
            }};
        return o;
    }
    template <class F>
    KokoroAneError errorOf(F&& f) {
        try {
            f();
        } catch (const KokoroAneError& e) {
            return e;
        }
        ADD_FAILURE() << "no KokoroAneError";
        return KokoroAneError::downloadFailed("none");
    }
    void writeVariantRepo(const std::string& folder, const std::string& voice) {
        const fs::path r = models() / "kokoro-82m-coreml" / folder;
        kokoro::writeStageBundles(r, kokoro::uniformDurations(2.0f));
        writeFile(r / "vocab.json", kokoro::vocabJson());
        writeFile(r / "voices" / (voice + ".bin"), kokoro::voicePackBinary());
        fs::create_directories(r / "g2pw" / "g2pw.mlmodelc");
    }

    int g2pChecks = 0;
    std::vector<std::string> asked;
};

}  // namespace

TEST_F(KokoroAneManagerTest, EnglishTextBecomesA24kHzWavWhoseLengthFollowsTheDurations) {
    KokoroAneManager manager(KokoroAneVariant::english, options());
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(manager.phonemes("Hello, world."), "həlO, wɜɹld.");
    const auto wav = manager.synthesize("Hello, world.");
    EXPECT_TRUE(manager.isAvailable());
    const std::size_t frames = 2 + 12 * 3;  // boundaries, then 12 phoneme characters of 3 frames
    const std::size_t samples = frames * kokoro::samplesPerFrame;
    ASSERT_EQ(wav.size(), 44 + samples * 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(wav, 24), 24000u);
    EXPECT_EQ(wav[22], 1) << "mono";
    EXPECT_EQ(wav[34], 16) << "16-bit";
    EXPECT_EQ(u32(wav, 40), samples * 2);

    const auto detailed = manager.synthesizeDetailed("Hello, world. cats");
    EXPECT_EQ(detailed.inputIds.front(), 0);
    EXPECT_EQ(detailed.inputIds[1], kokoro::idOf("h"));
    EXPECT_EQ(asked, (std::vector<std::string>{"cats"}));
    EXPECT_EQ(hub.requests().size(), 0u) << "the cache was warm";
}

TEST_F(KokoroAneManagerTest, EmptyTextFailsInThePhonemizerAfterTheModelsLoaded) {
    KokoroAneManager manager(KokoroAneVariant::english, options());
    EXPECT_STREQ(errorOf([&] { manager.synthesize("   "); }).what(), "KokoroAne input processing failed: (empty input)");
    EXPECT_TRUE(manager.isAvailable());
}

TEST_F(KokoroAneManagerTest, JapaneseTextIsRefusedWhileJapanesePhonemesAreSpoken) {
    writeVariantRepo("ANE-ja", "jf_alpha");
    KokoroAneManager manager(KokoroAneVariant::japanese, options());
    const std::string refusal = errorOf([&] { manager.phonemes("こんにちは"); }).what();
    EXPECT_EQ(refusal.rfind("KokoroAne input processing failed: Japanese variant has no text G2P frontend; call "
                            "synthesizeFromPhonemes(_:voice:speed:) with pre-computed IPA (",
                            0),
              0u)
        << refusal;
    EXPECT_EQ(refusal.substr(refusal.size() - 2), ").");
    EXPECT_EQ(errorOf([&] { manager.synthesize("こんにちは"); }).what(), refusal);
    EXPECT_FALSE(manager.isAvailable()) << "refused before anything loaded";
    const auto result = manager.synthesizeFromPhonemesDetailed("konnitiwa");
    EXPECT_EQ(result.acousticFrames, 2 + 9 * 2);
    EXPECT_EQ(manager.defaultVoice(), "jf_alpha");
}

TEST_F(KokoroAneManagerTest, APhonemeStringOverTheLimitFailsAfterTheVoicePackWasFetched) {
    hub.addFile(kokoro::repoId, "ANE/am_adam.bin", kokoro::voicePackBinary());
    KokoroAneManager manager(KokoroAneVariant::english, options());
    const auto e = errorOf([&] { manager.synthesizeFromPhonemes(std::string(511, 'a'), std::string("am_adam")); });
    EXPECT_STREQ(e.what(), "KokoroAne phoneme sequence has 511 characters (max 510).");
    EXPECT_EQ(hub.countRequests("am_adam.bin"), 1);
    const auto ok = manager.synthesizeFromPhonemesDetailed(std::string(510, 'a'));
    EXPECT_EQ(ok.encoderTokens, 512);
}

TEST_F(KokoroAneManagerTest, CancellationBeforeTheCallEndsItWithoutAResult) {
    KokoroAneManager manager(KokoroAneVariant::english, options());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(manager.synthesize("hello", std::nullopt, 1.0f, stop.get_token()), platform::Cancelled);
    EXPECT_THROW(manager.synthesizeFromPhonemes("həlO", std::nullopt, 1.0f, stop.get_token()), platform::Cancelled);
}

TEST_F(KokoroAneManagerTest, ALexiconThatCannotLoadDegradesToTheGraphemeModelWithAWarning) {
    writeFile(models() / "kokoro" / "us_lexicon_cache.json", "{ not json");
    KokoroAneManager manager(KokoroAneVariant::english, options());
    EXPECT_EQ(manager.phonemes("hello cats."), "kæts.") << "punctuation still comes from the vocabulary";
    EXPECT_EQ(asked, (std::vector<std::string>{"hello", "cats"}));
    EXPECT_TRUE(loggedContains("KokoroAneManager", "English lexicon unavailable ("));
    EXPECT_TRUE(loggedContains("KokoroAneManager", "); using BART G2P only"));
    writeFile(models() / "kokoro" / "us_lexicon_cache.json", kLexicon);
    EXPECT_EQ(manager.phonemes("hello cats."), "həlO kæts.") << "a degraded phonemizer is not kept";
}

TEST_F(KokoroAneManagerTest, ACustomLexiconRebuildsThePhonemizerAndCleanupReloadsEverything) {
    KokoroAneManager manager(KokoroAneVariant::english, options());
    EXPECT_EQ(manager.phonemes("hello world"), "həlO wɜɹld");
    manager.setEnglishCustomLexicon({{"world", "wɜːld"}});
    EXPECT_EQ(manager.phonemes("hello world"), "həlO wɜːld");
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_FALSE(manager.synthesize("hello").empty());
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.phonemes("hello world"), "həlO wɜːld") << "the custom lexicon outlives cleanup";
}

TEST_F(KokoroAneManagerTest, InitializeWarnsOnTheAffectedSystemVersionsAndPreloadsVoices) {
    hub.addFile(kokoro::repoId, "ANE/am_adam.bin", kokoro::voicePackBinary());
    const std::string warning = "This OS build has a known Apple BNNS bug";
    for (auto [version, warns] : {std::pair{OperatingSystemVersion{26, 4, 1}, true},
                                  std::pair{OperatingSystemVersion{26, 6, 0}, false}}) {
        platform::SystemLog::shared().clear();
        auto o = options();
        o.operatingSystemVersion = [version = version] { return version; };
        KokoroAneManager manager(KokoroAneVariant::english, o);
        manager.initialize(std::vector<std::string>{"am_adam"});
        EXPECT_EQ(loggedContains("KokoroAneManager", warning), warns) << version.minorVersion;
        EXPECT_TRUE(manager.isAvailable());
    }
    EXPECT_EQ(g2pChecks, 2);
    EXPECT_EQ(hub.countRequests("am_adam.bin"), 1) << "preloaded into the cache once";
}

TEST_F(KokoroAneManagerTest, MandarinTextWithoutHanCharactersIsTakenAsPhonemesAndAnUnknownVoiceFails) {
    writeVariantRepo("ANE-zh", "zf_001");
    KokoroAneManager manager(KokoroAneVariant::mandarin, options());
    EXPECT_EQ(manager.defaultVoice(), "zf_001");
    EXPECT_EQ(manager.phonemes("ㄋㄧ ㄏㄠ"), "ㄋㄧ ㄏㄠ");
    // Chinese text needs the pinyin dictionary, which this hub does not serve.
    try {
        manager.phonemes("你好");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Mandarin G2P asset pinyin_phrases.bin"), std::string::npos)
            << error.what();
    }
    manager.setDefaultVoice("zf_nobody");
    const auto e = errorOf([&] { manager.synthesizeFromPhonemes("ab"); });
    EXPECT_EQ(e.errorCase(), KokoroAneErrorCase::voiceNotFound);
    EXPECT_EQ(e.available().size(), 103u);
}

// Numbers in Mandarin text go through the written-to-spoken grammar before the test for Han
// characters: "2024" becomes Han characters for the pronunciation front end (whose dictionary this
// hub does not serve), not a phoneme string of digits.
TEST_F(KokoroAneManagerTest, MandarinDigitsAreSpokenThroughTheGrammarFirst) {
    writeVariantRepo("ANE-zh", "zf_001");
    KokoroAneManager manager(KokoroAneVariant::mandarin, options());
    for (const char* text : {"2024", "3.5%"}) {
        try {
            const auto phonemes = manager.phonemes(text);
            ADD_FAILURE() << text << " taken as phonemes: " << phonemes;
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find("Mandarin G2P asset pinyin_phrases.bin"), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(KokoroAneManagerTest, TheStyleComesFromTheVoicePackRowOfThePhonemeCount) {
    KokoroAneManager manager(KokoroAneVariant::english, options());
    // Four phoneme characters (five bytes): row 3; style_s is its second half, style_timbre its first.
    const auto result = manager.synthesizeFromPhonemesDetailed("həlO");
    const auto pack = kokoro::voiceStorage();
    const auto row = pack.begin() + 3 * 256;
    const std::vector<float> timbre(row, row + 128), style(row + 128, row + 256);
    const double xPre = kokoro::expectedVocoderOutput(result.inputIds, style, timbre);
    ASSERT_EQ(result.samples.size(), static_cast<std::size_t>(2 + 4 * 3) * kokoro::samplesPerFrame);
    for (int i : {1, 37, 599, 5 * 600 + 150})
        EXPECT_NEAR(result.samples[static_cast<std::size_t>(i)], xPre * kokoro::tailWave(i % kokoro::samplesPerFrame), 0.1)
            << i;
}
