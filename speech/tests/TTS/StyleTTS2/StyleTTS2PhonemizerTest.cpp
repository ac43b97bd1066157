#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/SystemLog.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Error.hpp"
#include "speech/TTS/StyleTTS2/StyleTTS2Phonemizer.hpp"

namespace ostrel {
namespace {

using Lexicon = StyleTTS2Phonemizer::Lexicon;

// A grapheme-to-phoneme model that answers from a table and records what it was asked.
struct ScriptedG2P {
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> asked;
    bool fail = false;
    StyleTTS2Phonemizer::GraphemeToPhoneme function() {
        return [this](const std::string& word) -> std::optional<std::vector<std::string>> {
            asked.push_back(word);
            if (fail) throw std::runtime_error("model broke");
            if (auto it = answers.find(word); it != answers.end()) return it->second;
            return std::nullopt;
        };
    }
};

class StyleTTS2PhonemizerTest : public ::testing::Test {
protected:
    StyleTTS2PhonemizerTest() {
        platform::SystemLog::shared().setEcho([](const std::string&) {});
        platform::SystemLog::shared().clear();
    }
    ~StyleTTS2PhonemizerTest() override { platform::SystemLog::shared().setEcho(nullptr); }

    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        for (const auto& e : platform::SystemLog::shared().entries())
            if (e.category == "StyleTTS2Phonemizer") out.push_back(e.message);
        return out;
    }
    StyleTTS2Phonemizer make(Lexicon lower, Lexicon caseSensitive) {
        return StyleTTS2Phonemizer(std::move(lower), std::move(caseSensitive), g2p.function());
    }

    ScriptedG2P g2p;
    // Letter names in the shorthand: "A" is eI, "I" is aI.
    Lexicon letters{{"A", {"A"}}, {"B", {"b", "i"}}, {"F", {"\u025B", "f"}}, {"I", {"I"}}, {"P", {"p", "i"}},
                    {"R", {"\u0251", "\u0279"}}, {"S", {"\u025B", "s"}}, {"U", {"j", "u"}}};
};

TEST_F(StyleTTS2PhonemizerTest, EmptyInputGivesNothingAndLogsNothing) {
    auto p = make({{"x", {"x"}}}, {});
    EXPECT_EQ(p.phonemize(""), "");
    EXPECT_EQ(p.phonemize("   \n"), "");
    EXPECT_TRUE(logged().empty());
    EXPECT_TRUE(g2p.asked.empty());
}

TEST_F(StyleTTS2PhonemizerTest, OneSpaceBetweenTokensAndPunctuationAsItself) {
    auto p = make({{"hello", {"h", "\u0259", "l", "O"}}, {"world", {"w", "\u025C", "l", "d"}}}, {});
    EXPECT_EQ(p.phonemize("Hello, world."), "h\u0259lo\u028A , w\u025Cld .");
    const auto lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Phonemized 4 tokens \u2014 lexicon hits: 2, G2P fallback: 0");
    EXPECT_EQ(p.phonemize("!!!"), "! ! !");
    EXPECT_EQ(p.phonemize("hello\tworld\nhello"), "h\u0259lo\u028A w\u025Cld h\u0259lo\u028A");
    EXPECT_TRUE(g2p.asked.empty());
}

TEST_F(StyleTTS2PhonemizerTest, ModelFallbackKeepsTheWordAsWrittenAndExpandsShorthand) {
    g2p.answers["Zork"] = {"z", "O", "k"};
    auto p = make({{"the", {"\u00F0", "\u0259"}}}, {});
    EXPECT_EQ(p.phonemize("the Zork"), "\u00F0\u0259 zo\u028Ak");
    EXPECT_EQ(g2p.asked, (std::vector<std::string>{"Zork"}));
    EXPECT_EQ(logged().back(), "Phonemized 2 tokens \u2014 lexicon hits: 1, G2P fallback: 1");
    // A word the model cannot say passes as its letters; a stray symbol goes the word path too.
    EXPECT_EQ(p.phonemize("the qqq ("), "\u00F0\u0259 qqq (");
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "G2P returned nil for 'qqq'; passing graphemes"), lines.end());
    g2p.fail = true;
    EXPECT_EQ(p.phonemize("the xyz"), "\u00F0\u0259 xyz");
    const auto after = logged();
    EXPECT_NE(std::find(after.begin(), after.end(), "G2P failed for 'xyz': model broke; passing graphemes"), after.end());
}

TEST_F(StyleTTS2PhonemizerTest, InitialismsAndCapitals) {
    Lexicon caseSensitive = letters;
    caseSensitive["NASA"] = {"n", "\u00E6", "s", "\u0259"};
    caseSensitive["Paris"] = {"p", "\u00E6", "\u0279", "\u026A", "s"};
    auto p = make({{"us", {"\u028C", "s"}}}, caseSensitive);
    EXPECT_EQ(p.phonemize("AI"), "e\u026A a\u026A");
    EXPECT_EQ(p.phonemize("US"), "ju \u025Bs");  // the override wins over the lexicon's "us"
    EXPECT_EQ(p.phonemize("NASA"), "n\u00E6s\u0259");
    EXPECT_EQ(p.phonemize("FBI"), "\u025Bf bi a\u026A");
    EXPECT_EQ(p.phonemize("Paris"), "p\u00E6\u0279\u026As");
    EXPECT_EQ(p.phonemize("PARIS"), "pi e\u026A \u0251\u0279 a\u026A \u025Bs");
    EXPECT_TRUE(g2p.asked.empty());

    g2p.answers = {{"ABCDEF", {"x"}}, {"Ab", {"y"}}, {"paris", {"z"}}};
    EXPECT_EQ(p.phonemize("ABCDEF"), "x");
    EXPECT_EQ(p.phonemize("Ab"), "y");
    EXPECT_EQ(p.phonemize("paris"), "z");
    EXPECT_EQ(g2p.asked, (std::vector<std::string>{"ABCDEF", "Ab", "paris"}));
}

TEST_F(StyleTTS2PhonemizerTest, OnlyWordsOfCapitalsAloneAreSpelledAsLetters) {
    // Every character below has an entry of its own, but a digit or a small letter keeps the
    // word from being spelled: it goes to the model as written.
    Lexicon caseSensitive = letters;
    caseSensitive["2"] = {"t", "u"};
    caseSensitive["a"] = {"\u0259"};
    auto p = make({{"x", {"x"}}}, caseSensitive);
    g2p.answers = {{"B2", {"y"}}, {"BaP", {"z"}}};
    EXPECT_EQ(p.phonemize("B2 BaP"), "y z");
    EXPECT_EQ(g2p.asked, (std::vector<std::string>{"B2", "BaP"}));
    EXPECT_EQ(p.phonemize("BAP"), "bi e\u026A pi") << "capitals alone are spelled";
}

TEST_F(StyleTTS2PhonemizerTest, TheCaseSensitiveMapIsAskedByWordThenKeyBeforeTheLowerCaseMap) {
    auto p = make({{"o'neil", {"O", "n"}}, {"polish", {"p", "\u0251"}}},
                  {{"o'neil", {"o", "n", "i", "l"}}, {"Polish", {"p", "O"}}});
    EXPECT_EQ(p.phonemize("O'Neil"), "onil") << "the key in the case-sensitive map comes first";
    EXPECT_EQ(p.phonemize("Polish polish"), "po\u028A p\u0251");
    EXPECT_TRUE(g2p.asked.empty());
}

TEST_F(StyleTTS2PhonemizerTest, UnspellableOverrideFallsBackToLexiconThenModel) {
    Lexicon caseSensitive{{"A", {"A"}}};  // no "I"
    g2p.answers["AI"] = {"\u028C", "I"};
    auto p = make({{"x", {"x"}}}, caseSensitive);
    EXPECT_EQ(p.phonemize("AI"), "\u028Ca\u026A");
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Letter-name override 'AI' unspellable (missing per-letter lexicon entries); falling back to "
                        "the bundled pronunciation"),
              lines.end());
}

TEST_F(StyleTTS2PhonemizerTest, KeysDropHyphensAndKeepApostrophes) {
    auto p = make({{"rocknroll", {"r", "\u0251", "k"}}, {"o'neil", {"O", "n"}}, {"don't-stop", {"n", "o"}}}, {});
    EXPECT_EQ(p.phonemize("rock-n-roll"), "r\u0251k");
    EXPECT_EQ(p.phonemize("O'Neil"), "o\u028An");
    // A hyphenated word is one token whose key has no hyphen.
    EXPECT_EQ(p.phonemize("Rock-N-Roll!"), "r\u0251k !");
}

TEST_F(StyleTTS2PhonemizerTest, NothingResolvedFailsQuotingFortyCharacters) {
    auto p = make({}, {});
    const std::string text = "zzzz qqqq xxxx wwww vvvv kkkk jjjj hhhh gggg";
    try {
        p.phonemize(text);
        FAIL();
    } catch (const StyleTTS2Error& e) {
        EXPECT_EQ(e.errorCase(), StyleTTS2ErrorCase::phonemizationFailed);
        EXPECT_EQ(std::string(e.what()), "StyleTTS2 phonemization failed: no words resolved by lexicon or G2P (input='" +
                                             text.substr(0, 40) + "')");
    }
    // With an empty lexicon the tally line is not written.
    for (const auto& line : logged()) EXPECT_EQ(line.find("Phonemized"), std::string::npos);
}

TEST_F(StyleTTS2PhonemizerTest, EncodeStartsWithThePad) {
    auto p = make({{"a", {"\u0259"}}}, {});
    EXPECT_EQ(p.encode("a."), (std::vector<std::int32_t>{0, 83, 16, 4}));
}

}  // namespace
}  // namespace ostrel
