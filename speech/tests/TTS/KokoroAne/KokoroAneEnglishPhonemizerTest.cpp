#include <gtest/gtest.h>

#include "platform/SystemLog.hpp"
#include "speech/TTS/KokoroAne/G2P/English/KokoroAneEnglishPhonemizer.hpp"
#include "speech/TTS/KokoroAne/KokoroAneError.hpp"

using namespace ostrel;
using Tokens = std::vector<std::string>;

namespace {

class KokoroAneEnglishPhonemizerTest : public ::testing::Test {
protected:
    KokoroAneEnglishPhonemizerTest() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
        p.wordToPhonemes = {{"hello", {"h", "ə", "l", "O"}}, {"world", {"w", "ɜ", "ɹ", "l", "d"}},
                            {"don't", {"d", "O", "n", "t"}},  {"nato", {"n", "A", "t", "O"}},
                            {"state", {"s", "t", "A", "t"}},   {"of", {"ə", "v"}},
                            {"the", {"ð", "ə"}},               {"art", {"ɑ", "ɹ", "t"}},
                            {"us", {"ʌ", "s"}},                {"'twas", {"t", "w", "ʌ", "z"}},
                            {"empty", {}}};
        p.caseSensitiveWordToPhonemes = {{"N", {"ɛ", "n"}}, {"A", {"A"}}, {"S", {"ɛ", "s"}}, {"I", {"I"}}, {"U", {"j", "u"}}};
        p.allowedPunctuation = {",", ".", "!", "'"};
    }
    ~KokoroAneEnglishPhonemizerTest() override { platform::SystemLog::shared().setEcho(nullptr); }

    std::string run(const std::string& text) {
        return p.phonemize(text, [this](const std::string& word) -> std::optional<Tokens> {
            asked.push_back(word);
            if (word == "boom") throw std::runtime_error("model exploded");
            if (word == "cats") return Tokens{"k", "æ", "t", "s"};
            return std::nullopt;
        });
    }
    std::string failure(const std::string& text) {
        try {
            run(text);
        } catch (const KokoroAneError& e) {
            return e.what();
        }
        return "(no error)";
    }
    bool warned(const std::string& text) const {
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == "KokoroAneEnglishPhonemizer" && e.message.find(text) != std::string::npos) return true;
        return false;
    }

    KokoroAneEnglishPhonemizer p;
    std::vector<std::string> asked;
};

}  // namespace

TEST_F(KokoroAneEnglishPhonemizerTest, PunctuationJoinsTheWordBeforeIt) {
    EXPECT_EQ(run("Hello, world."), "həlO, wɜɹld.");
    EXPECT_EQ(run("  , hello!\n"), ", həlO!") << "allowed punctuation first stands alone";
    EXPECT_EQ(run("hello @ world;"), "həlO wɜɹld") << "punctuation the vocabulary lacks is dropped";
    EXPECT_TRUE(asked.empty());
}

TEST_F(KokoroAneEnglishPhonemizerTest, SplittingKeepsInnerAndKnownLeadingApostrophes) {
    using P = KokoroAneEnglishPhonemizer;
    EXPECT_EQ(P::splitWords("'twas don't 90's"), (Tokens{"'twas", "don't", "90's"}));
    EXPECT_EQ(P::splitWords("'hello'"), (Tokens{"'", "hello", "'"}));
    EXPECT_EQ(P::splitWords("end' x-ray,ok"), (Tokens{"end", "'", "x-ray", ",", "ok"}));
    EXPECT_EQ(P::normalizeApostrophes("don\u2019t \u2018x\u02BC"), "don't 'x'");
    EXPECT_EQ(P::normalizeKey("Don't-Stop!"), "don'tstop");
    EXPECT_EQ(run("Don\u2019t"), run("don't"));
    EXPECT_EQ(run("Don\u2019t"), "dOnt");
    EXPECT_EQ(run("'Twas"), "twʌz");
}

TEST_F(KokoroAneEnglishPhonemizerTest, LetterNamesShortCapitalsAndTheLexiconInTheirOrder) {
    EXPECT_EQ(run("AI US"), "A I ju ɛs");
    EXPECT_EQ(run("NASA NATO"), "ɛn A ɛs A nAtO") << "NASA is in no map, NATO is";
}

TEST_F(KokoroAneEnglishPhonemizerTest, TheCaseSensitiveMapIsAskedByWordThenKeyBeforeTheLowerCaseMap) {
    p.caseSensitiveWordToPhonemes["Polish"] = {"p", "O", "l", "ɪ", "ʃ"};
    p.caseSensitiveWordToPhonemes["xray"] = {"ɛ", "k", "s", "ɹ", "A"};
    p.caseSensitiveWordToPhonemes["World"] = {};
    p.wordToPhonemes["polish"] = {"p", "ɑ", "l", "ɪ", "ʃ"};
    p.wordToPhonemes["x-ray"] = {"z"};
    EXPECT_EQ(run("Polish polish"), "pOlɪʃ pɑlɪʃ");
    EXPECT_EQ(run("X-Ray"), "ɛksɹA") << "the key in the case-sensitive map comes before the lower-cased word";
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(run("hello World"), "həlO") << "an empty case-sensitive entry skips the lower-case map";
    EXPECT_EQ(asked, (Tokens{"world"}));
}

TEST_F(KokoroAneEnglishPhonemizerTest, OnlyWordsOfCapitalsAloneAreSpelledAsLetters) {
    // Every character below has a single-character entry, but a digit or a small letter keeps
    // the word from being spelled: it goes on to the fallback by its key.
    p.caseSensitiveWordToPhonemes["2"] = {"t", "u"};
    p.caseSensitiveWordToPhonemes["a"] = {"ə"};
    EXPECT_EQ(run("A2 NaN hello"), "həlO");
    EXPECT_EQ(asked, (Tokens{"a2", "nan"}));
    asked.clear();
    EXPECT_EQ(run("NAN"), "ɛn A ɛn") << "capitals alone are spelled";
    EXPECT_TRUE(asked.empty());
}

TEST_F(KokoroAneEnglishPhonemizerTest, WithoutPerLetterEntriesTheOverrideWarnsAndTheLexiconDecides) {
    p.caseSensitiveWordToPhonemes.erase("S");
    EXPECT_EQ(run("US"), "ʌs");
    EXPECT_TRUE(warned("Letter-name override 'US' unspellable (missing per-letter lexicon entries); falling back to "
                       "the bundled pronunciation"));
}

TEST_F(KokoroAneEnglishPhonemizerTest, SixCapitalsAndUnknownCompoundsGoToTheFallbackByKey) {
    EXPECT_EQ(failure("ABCDEF"), "KokoroAne input processing failed: produced no phonemes for input 'ABCDEF'");
    EXPECT_EQ(asked, (Tokens{"abcdef"}));
    EXPECT_TRUE(warned("G2P returned nil for word 'abcdef' \u2014 skipping"));
    asked.clear();
    EXPECT_EQ(run("state-of-the-art cats"), "stAt əv ðə ɑɹt kæts");
    EXPECT_EQ(asked, (Tokens{"cats"}));
    asked.clear();
    EXPECT_EQ(run("state-of-the-arts hello"), "həlO");
    EXPECT_EQ(asked, (Tokens{"arts", "stateofthearts"})) << "one unresolved piece sends the whole word on";
}

TEST_F(KokoroAneEnglishPhonemizerTest, TheCustomLexiconWinsByWordOrKey) {
    p.customLexicon = {{"Hello", "HI"}, {"world", "wɜːld"}};
    EXPECT_EQ(run("Hello World!"), "HI wɜːld!");
    p.customLexicon = {{"nasa", ""}};
    EXPECT_EQ(run("NASA, hello"), ", həlO") << "an empty custom entry is a part of its own";
}

TEST_F(KokoroAneEnglishPhonemizerTest, EmptyInputFallbackErrorsAndEmptyEntries) {
    EXPECT_EQ(failure(" \n\t "), "KokoroAne input processing failed: (empty input)");
    EXPECT_EQ(failure(" @#$ "), "KokoroAne input processing failed: produced no phonemes for input '@#$'");
    try {
        run("hello boom");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "model exploded");
    }
    EXPECT_TRUE(warned("G2P failed on word 'boom': model exploded"));
    asked.clear();
    EXPECT_EQ(failure("empty"), "KokoroAne input processing failed: produced no phonemes for input 'empty'");
    EXPECT_EQ(asked, (Tokens{"empty"})) << "an empty lexicon entry goes on to the fallback";
    asked.clear();
    EXPECT_EQ(run("--- hello"), "həlO");
    EXPECT_TRUE(asked.empty()) << "a word whose key is empty is dropped silently";
}
