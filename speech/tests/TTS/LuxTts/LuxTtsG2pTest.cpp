#include "speech/TTS/LuxTts/G2p/LuxTtsEnglishNormalizer.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"
#include "speech/TTS/LuxTts/G2p/LuxTtsG2pUnicode.hpp"
#include "speech/TTS/LuxTts/LuxTtsError.hpp"

#include "platform/ml/testing/OnnxModelBuilder.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ostrel {
namespace {

namespace N = LuxTtsEnglishNormalizer;
using Strings = std::vector<std::string>;

TEST(LuxTtsEnglishNormalizer, NumbersMoneyFractionsAndOrdinals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1,000", " one thousand "},
        {"1,500", " fifteen hundred "},
        {"1,234,567", " one million, two hundred thirty-four thousand, five hundred sixty-seven "},
        {"1984", " nineteen eighty-four "},
        {"1905", " nineteen oh five "},
        {"1900", " nineteen hundred "},
        {"1001", " ten oh one "},
        {"2000", " two thousand "},
        {"2007", " two thousand seven "},
        {"2010", " twenty ten "},
        {"1000", " one thousand "},
        {"3000", " three thousand "},
        {"0", " zero "},
        {"$3.50", "  three  dollars,  fifty  cents "},
        {"$1", "  one  dollar "},
        {"$0.01", "  one  cent "},
        {"$0", " zero dollars "},
        {"$1.2.3", "  one  point  two . three  dollars "},  // more than one "." is not an amount
        {"\u00A35", " five  pounds"},
        {"\u00A32.50", " two  pounds. fifty "},
        {"1/2", " one half "},
        {"1/4", " one quarter "},
        {"1/5", " one fifth "},
        {"3/4", " three quarters "},
        {"2/3", " two third "},
        {"5/2", " five halves "},
        {"1/10", " one tenth "},
        {"0/2", " zero halves "},
        {"3.14", " three  point  fourteen "},
        {"50%", " fifty  percent"},
        {"3.5%", " three  point  five  percent"},
        {"21st", " twenty-first "},
        {"12th", " twelfth "},
        {"100th", " one hundredth "},
        {"20th", " twentieth "},
        {"9th", " ninth "},
        {"1999th", " one thousand, nine hundred ninety-ninth "},
        {"99999999999999999999", " nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(N::normalizeNumbers(in), out) << in;
}

// Each edge of the cardinal rules, the year readings, ordinals, amounts and fractions.
TEST(LuxTtsEnglishNormalizer, EveryRuleAtItsEdges) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"19", " nineteen "},
        {"20", " twenty "},
        {"21", " twenty-one "},
        {"99", " ninety-nine "},
        {"100", " one hundred "},
        {"101", " one hundred one "},
        {"110", " one hundred ten "},
        {"999", " nine hundred ninety-nine "},
        {"1009", " ten oh nine "},
        {"1010", " ten ten "},
        {"1100", " eleven hundred "},
        {"1999", " nineteen ninety-nine "},
        {"2001", " two thousand one "},
        {"2009", " two thousand nine "},
        {"2999", " twenty-nine ninety-nine "},
        {"3001", " three thousand, one "},
        {"999999", " nine hundred ninety-nine thousand, nine hundred ninety-nine "},
        {"1000000", " one million "},
        {"2000001", " two million, one "},
        {"1000000000", " one billion "},
        {"1000000000000", " one trillion "},
        {"1000000000001", " one trillion, one "},
        {"1000000000000000", " one thousand trillion "},
        {"1st", " first "},
        {"2nd", " second "},
        {"3rd", " third "},
        {"5th", " fifth "},
        {"8th", " eighth "},
        {"11th", " eleventh "},
        {"22nd", " twenty-second "},
        {"30th", " thirtieth "},
        {"101st", " one hundred first "},
        {"1000th", " one thousandth "},
        {"99999999999999999999th", " nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine ninth "},
        {"$1.01", "  one  dollar,  one  cent "},
        {"$2", "  two  dollars "},
        {"$.5", "  five  cents "},
        {"$0.00", " zero dollars "},
        {"$1,000", "  one thousand  dollars "},
        {"2/4", " two quarters "},
        {"3/2", " three halves "},
        {"1/3", " one third "},
        {"1/99999999999999999999", " one over nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine "},
        {"99999999999999999999/2", " nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine over two "},
        {"$99999999999999999999", "  nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine  dollars "},
        {"$5.99999999999999999999", "  five  point  nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine nine  dollars "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(N::normalizeNumbers(in), out) << in;
}

TEST(LuxTtsEnglishNormalizer, TheLargestNumberIsRead) {
    EXPECT_EQ(N::normalizeNumbers("9223372036854775807"),
              " nine million, two hundred twenty-three thousand, three hundred seventy-two trillion, thirty-six "
              "billion, eight hundred fifty-four million, seven hundred seventy-five thousand, eight hundred seven ");
}

TEST(LuxTtsEnglishNormalizer, NegativeCardinals) {
    EXPECT_EQ(N::cardinalWords(-42), "minus forty-two");
    EXPECT_EQ(N::cardinalWords(-1000), "minus one thousand");
    // The most negative value has no positive counterpart; it is still read, not overflowed.
    EXPECT_EQ(N::cardinalWords(INT64_MIN).rfind("minus nine million, two hundred twenty-three thousand, three hundred seventy-two trillion, "
                                                 "thirty-six billion", 0), 0u);
}

TEST(LuxTtsEnglishNormalizer, AbbreviationsAndPunctuation) {
    EXPECT_EQ(N::expandAbbreviations("Dr. Smith"), "doctor. Smith");
    EXPECT_EQ(N::expandAbbreviations("ST"), "saint");
    EXPECT_EQ(N::expandAbbreviations("etc."), "et cetera.");
    EXPECT_EQ(N::expandAbbreviations("Mrs"), "misess");
    EXPECT_EQ(N::expandAbbreviations("street"), "street");
    EXPECT_EQ(N::mapPunctuations("wait..."), "wait\u2026");
    EXPECT_EQ(N::mapPunctuations("\u201Cfine\u201D\uFF0C"), "\"fine\",");
}

// A small lexicon that shows every rule.
LuxTtsG2p tinyG2p() {
    const std::string lexicon =
        "dog\tdˈɔɡ\n"
        "cat\tkˈæt\t\t\t\tkˈætPAUSE\n"
        "record\tɹˈɛkɚd\n"
        "and\tˈænd\n"
        "bus\tbˈʌs\n"
        "the\tðə\t\tðə\tðiː\n"
        "to\ttˈuː\t\ttə\n"
        "had\thˈæd\n"
        "read\tɹˈiːd\n"
        "well\twˈɛl\n"
        "known\tnˈoʊn\n"
        "hello\thəlˈoʊ\n"
        "world\twˈɜːld\n"
        "Polish\tpˈoʊlɪʃ\n"
        "polish\tpˈɑːlɪʃ\n"
        "camel\tkˈæməl\n"
        "case\tkˈeɪs\n"
        "new\tnˈuː\n"
        "york\tjˈɔːɹk\tjˈɔːɹkFINAL\n"
        "big\tbˈɪɡ\n"
        "nato\tnˈeɪɾoʊ\n"
        "single\n";
    nlohmann::json aux = {
        {"phrases",
         {{"new york", {{"mid", "nˌuː jˈɔːɹk"}}},
          {"new york city", {{"mid", "nˌuː jˌɔːɹk sˈɪɾi"}}},
          {"big cat", {{"final", "bˈɪɡ kˈætFINAL"}}}}},
        {"homographs",
         {{"read", {{"past", "ɹˈɛd"}, {"verb", "ɹˈiːd"}}},
          {"record", {{"verb", "ɹɪkˈɔːɹd"}, {"noun", "ɹˈɛkɚd"}}},
          {"records", {{"verb", "ɹɪkˈɔːɹdz"}}}}},
        {"flag_sets",
         {{"pastf", {"had"}},
          {"verbf", {"to", "do"}},
          {"verbsf", {"she"}},
          {"pause", {"and"}},
          {"allcaps", {"nato"}}}},
        {"letters", {{"a", "ˈeɪ"}, {"b", "bˈiː"}, {"c", "sˈiː"}, {"f", "ˈɛf"}, {"i", "ˈaɪ"}, {"n", "ˈɛn"}, {"t", "tˈiː"},
                     {"o", "ˈoʊ"}}}};
    return LuxTtsG2p::fromText(lexicon, aux.dump());
}

TEST(LuxTtsG2p, LookupPossessivesPluralsAndCamelCase) {
    const auto g = tinyG2p();
    EXPECT_EQ(g.lookup("Polish")->mid, "pˈoʊlɪʃ");
    EXPECT_EQ(g.lookup("POLISH")->mid, "pˈɑːlɪʃ");
    EXPECT_EQ(g.oovPron("dog's"), "dˈɔɡz");
    EXPECT_EQ(g.oovPron("dogs'"), "dˈɔɡz");
    EXPECT_EQ(g.oovPron("dogs"), "dˈɔɡz");
    EXPECT_EQ(g.oovPron("cats"), "kˈæts");
    EXPECT_EQ(g.oovPron("buses"), g.spellLetters("buses"));  // "buse" has no row
    EXPECT_EQ(LuxTtsG2p::suffixS("bˈʌs"), "bˈʌsɪz");
    EXPECT_EQ(LuxTtsG2p::suffixS("kˈæt"), "kˈæts");
    EXPECT_EQ(LuxTtsG2p::suffixS("tˈuː"), "tˈuːz");
    EXPECT_EQ(g.oovPron("camelCase"), "kˈæməl kˈeɪs");
    const std::vector<std::pair<std::string, Strings>> parts = {
        {"camelCase", {"camel", "Case"}}, {"HTMLParser", {"HTML", "Parser"}}, {"iPhone", {"i", "Phone"}},
        {"McDonald", {"Mc", "Donald"}},   {"ABCs", {"AB", "Cs"}},             {"USB", {"USB"}},
        {"O'Neil", {"O'", "Neil"}}};
    for (const auto& [word, expected] : parts) EXPECT_EQ(LuxTtsG2p::camelParts(word), expected) << word;
}

// Capitals with a digit are spelled whole, a capital word with an apostrophe is cut at its case
// changes, a run of capitals before a lower-case letter gives its last capital to the next part,
// and an ending on its own is never read as the plural or possessive of the empty word (a lexicon
// line may carry an empty word).
TEST(LuxTtsG2p, CapitalsApostrophesAndBareEndings) {
    const auto g = LuxTtsG2p::fromText(
        "\tEMPTY\ndog\td\u02C8\u0254\u0261\n",
        R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {"a": "ˈeɪ", "d": "dˈiː", "o": "ˈoʊ", "n": "ˈɛn", "t": "tˈiː", "s": "ˈɛs"}})");
    EXPECT_EQ(g.oovPron("A3"), g.spellLetters("A3"));
    EXPECT_EQ(g.spellLetters("A3"), "\u02C8e\u026A");
    EXPECT_EQ(LuxTtsG2p::camelParts("DON'T"), (Strings{"DO", "N'", "T"}));
    EXPECT_EQ(g.oovPron("DON'T"), g.oovPron("DO") + " " + g.oovPron("N'") + " t\u02C8i\u02D0");
    EXPECT_NE(g.oovPron("DON'T"), g.spellLetters("DON'T"));
    EXPECT_EQ(LuxTtsG2p::camelParts("ABc"), (Strings{"A", "Bc"}));
    EXPECT_EQ(LuxTtsG2p::camelParts("XMLHttp"), (Strings{"XML", "Http"}));
    // A run of capitals inside the word is cut the same way.
    EXPECT_EQ(LuxTtsG2p::camelParts("getHTMLParser"), (Strings{"get", "HTML", "Parser"}));
    EXPECT_EQ(LuxTtsG2p::camelParts("xABc"), (Strings{"x", "A", "Bc"}));
    EXPECT_EQ(LuxTtsG2p::camelParts("xMP3"), (Strings{"x", "MP", "3"}));
    EXPECT_EQ(LuxTtsG2p::camelParts("myUSB"), (Strings{"my", "USB"}));
    for (const std::string bare : {"s", "'s", "s'"}) EXPECT_EQ(g.oovPron(bare), g.spellLetters(bare)) << bare;
    EXPECT_EQ(g.oovPron("dogs"), "d\u02C8\u0254\u0261z");
}

TEST(LuxTtsG2p, SpellingAndLetterStress) {
    const auto g = tinyG2p();
    EXPECT_EQ(g.spellLetters("NATO"), "ˌɛnˌeɪtˌiːˈoʊ");
    EXPECT_EQ(g.oovPron("NATO"), "ˌɛnˌeɪtˌiːˈoʊ");
    EXPECT_EQ(g.oovPron("blorf"), g.spellLetters("blorf"));
    EXPECT_EQ(LuxTtsG2p::letterNameWithStress("ˈeɪ", "ˌ"), "ˌeɪ");
    EXPECT_EQ(LuxTtsG2p::letterNameWithStress("", "ˈ"), "ˈ");
    EXPECT_EQ(g.spellLetters("zz"), "ˌˈ");
}

TEST(LuxTtsG2p, ClauseVariantsPhrasesAndHomographs) {
    const auto g = tinyG2p();
    using W = LuxTtsG2p::Word;
    auto words = [](Strings ws) {
        std::vector<LuxTtsG2p::Item> items;
        for (auto& w : ws) items.push_back(W{w});
        return items;
    };
    // The longest phrase wins.
    EXPECT_EQ(g.phonemizeClause(words({"new", "york", "city", "dog"}), true, {}),
              (Strings{"nˌuː jˌɔːɹk sˈɪɾi", "dˈɔɡ"}));
    EXPECT_EQ(g.phonemizeClause(words({"new", "york", "dog"}), true, {}), (Strings{"nˌuː jˈɔːɹk", "dˈɔɡ"}));
    // A break inside the span prevents the phrase.
    EXPECT_EQ(g.phonemizeClause(words({"new", "york", "dog"}), true, {false, true, false}).size(), 3u);
    // A phrase known only by its final form matches at the clause end only.
    EXPECT_EQ(g.phonemizeClause(words({"big", "cat"}), true, {}), (Strings{"bˈɪɡ kˈætFINAL"}));
    EXPECT_EQ(g.phonemizeClause(words({"big", "cat", "dog"}), true, {}).size(), 3u);
    // Homograph after a trigger word: "had" gives the next two words the past flag.
    EXPECT_EQ(g.phonemizeClause(words({"had", "read"}), true, {}).back(), "ɹˈɛd");
    EXPECT_EQ(g.phonemizeClause(words({"to", "read"}), true, {}).back(), "ɹˈiːd");
    EXPECT_EQ(g.phonemizeClause(words({"read"}), true, {}).back(), "ɹˈiːd");
    // Unstressed form when no stressed unit follows; the full form when one does.
    EXPECT_EQ(g.phonemizeClause(words({"to", "the"}), true, {}), (Strings{"tə", "ðə"}));
    EXPECT_EQ(g.phonemizeClause(words({"to", "dog"}), true, {}).front(), "tˈuː");
    // A one-word clause takes its final form; capitals are spelled unless listed as a word.
    EXPECT_EQ(g.phonemizeClause(words({"york"}), true, {}), (Strings{"jˈɔːɹkFINAL"}));
    EXPECT_EQ(g.phonemizeClause(words({"FBI"}), true, {}).front(), g.spellLetters("FBI"));
    EXPECT_EQ(g.phonemizeClause(words({"NATO", "dog"}), true, {}).front(), "nˈeɪɾoʊ");
}

TEST(LuxTtsG2p, TriggerWordsContractionsAndPauses) {
    const auto g = tinyG2p();
    auto words = [](Strings ws) {
        std::vector<LuxTtsG2p::Item> items;
        for (auto& w : ws) items.push_back(LuxTtsG2p::Word{w});
        return items;
    };
    // "don't" takes its context from "do".
    EXPECT_EQ(g.phonemizeClause(words({"don't", "record"}), true, {}).back(), "ɹɪkˈɔːɹd");
    // A verbs trigger flags only a following word ending in "s".
    EXPECT_EQ(g.phonemizeClause(words({"she", "records"}), true, {}).back(), "ɹɪkˈɔːɹdz");
    EXPECT_EQ(g.phonemizeClause(words({"she", "record"}), true, {}).back(), "ɹˈɛkɚd");
    // A pause word after two counted words makes the word before it take its pause form.
    EXPECT_EQ(g.phonemizeClause(words({"dog", "cat", "and", "dog"}), true, {})[1], "kˈætPAUSE");
    EXPECT_EQ(g.phonemizeClause(words({"cat", "and", "dog"}), true, {})[0], "kˈæt");
    // ...but never as the clause's last item.
    EXPECT_EQ(g.phonemizeClause(words({"dog", "cat", "and"}), true, {})[1], "kˈæt");
    // A quotation mark after a word marks a break before the next word; at the clause start it does nothing.
    EXPECT_EQ(g.phonemize("cat \"dog\""), "kˈætPAUSE dˈɔɡ");
    EXPECT_EQ(g.phonemize("\"cat dog"), "kˈæt dˈɔɡ");
}

TEST(LuxTtsG2p, TextAssemblyAndClauseSplits) {
    const auto g = tinyG2p();
    EXPECT_EQ(g.phonemize(""), "");
    EXPECT_EQ(g.phonemize("   "), "");
    EXPECT_EQ(g.phonemize("Hello, world."), "həlˈoʊ, wˈɜːld.");
    EXPECT_EQ(g.phonemize("Hello. world"), "həlˈoʊ.wˈɜːld");
    EXPECT_EQ(g.phonemize("dog?cat"), "dˈɔɡkˈæt");  // split at "?", nothing emitted for it
    EXPECT_EQ(g.phonemize("dog? cat"), "dˈɔɡ?kˈæt");
    EXPECT_EQ(g.phonemize("dog,cat"), "dˈɔɡ kˈæt");
    EXPECT_EQ(g.phonemize("dog.cat"), "dˈɔɡ dˈɑːt kˈæt");
    EXPECT_EQ(g.phonemize("well-known"), "wˈɛlnˈoʊn");
    EXPECT_EQ(g.phonemize("well-known-dog"), "wˈɛlnˈoʊndˈɔɡ");  // every part of a longer chain
    EXPECT_EQ(g.phonemize("dog!cat"), "dˈɔɡ ˈɛkskləmˌeɪʃən kˈæt");
    EXPECT_EQ(g.phonemize("dog \u2014 cat"), "dˈɔɡ; kˈæt");
    EXPECT_EQ(g.phonemize("dog..."), "dˈɔɡ");
    const auto tokens = LuxTtsG2p::rawTokens("na\u00efve 3-4");
    Strings texts;
    for (const auto& t : tokens) texts.push_back(t.text);
    EXPECT_EQ(texts, (Strings{"na", "\u00ef", "ve", "3", "-", "4"}));
    EXPECT_EQ(tokens[1].start, 2);
    EXPECT_EQ(tokens[1].end, 3);
}

TEST(LuxTtsG2p, ConstructionErrors) {
    auto error = [](const std::string& lexicon, const std::string& aux) {
        try {
            LuxTtsG2p::fromText(lexicon, aux);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(error("a\tb\n", R"({"phrases": {}, "homographs": {}, "flag_sets": {}})"),
              "LuxTTS tokenizer failure: malformed G2P aux JSON");
    EXPECT_EQ(error("a\tb\n", "[]"), "LuxTTS tokenizer failure: malformed G2P aux JSON");
    EXPECT_EQ(error("\xff\tb\n", R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {}})"),
              "LuxTTS tokenizer failure: lexicon is not UTF-8");
    // A NUL byte is valid UTF-8: such a lexicon loads.
    const auto withNul = LuxTtsG2p::fromText(std::string("cat\tk\0t\n", 8), R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {}})");
    EXPECT_EQ(withNul.entryCount(), 1u);
    EXPECT_EQ(withNul.lookup("cat")->mid, std::string("k\0t", 3));
    const auto g = LuxTtsG2p::fromText("one\nw\tm\t\tx\n", R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {}})");
    EXPECT_EQ(g.entryCount(), 1u);
    // The longest phrase key in words, at least 1.
    EXPECT_EQ(g.maxPhraseLength(), 1);
    EXPECT_EQ(LuxTtsG2p::fromText("", R"({"phrases": {"a": {"mid": "x"}}, "homographs": {}, "flag_sets": {}, "letters": {}})")
                  .maxPhraseLength(),
              1);
    EXPECT_EQ(LuxTtsG2p::fromText("", R"({"phrases": {"a b c": {"mid": "x"}, "d e": {"mid": "y"}}, "homographs": {},
                                         "flag_sets": {}, "letters": {}})")
                  .maxPhraseLength(),
              3);
    EXPECT_FALSE(g.lookup("w")->final);
    EXPECT_EQ(*g.lookup("w")->unstr, "x");
    EXPECT_THROW(LuxTtsG2p::inflateRaw("not deflate at all"), LuxTtsError);
    EXPECT_EQ(LuxTtsG2p::inflateRaw(LuxTtsG2p::deflateRaw("hello\tworld\n")), "hello\tworld\n");
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LuxTtsG2p, MissingResourcesAreReported) {
    platform::ml::testing::TempFolder empty;
    const testing::ScopedEnv env("OSTREL_RESOURCE_DIR", empty.path().string());
    try {
        LuxTtsG2p g;
        ADD_FAILURE();
    } catch (const LuxTtsError& e) {
        EXPECT_STREQ(e.what(), "LuxTTS tokenizer failure: bundled G2P resources missing");
    }
}

TEST(LuxTtsG2p, ShippedDataLoadsAndSpeaks) {
    const LuxTtsG2p g;
    EXPECT_GT(g.entryCount(), 100000u);
    EXPECT_EQ(g.phonemize("Hello, world."), "həlˈoʊ, wˈɜːld.");
    EXPECT_EQ(g.phonemize("I had read it."), g.phonemize("I had") + " ɹˈɛd ˈɪt.");
    EXPECT_EQ(g.phonemize("didn't"), "dˈɪdənt");
}

// The front end's own strings ("dˈɑːt") and its letter-name rule put a stress mark right before the
// vowel it stresses; the shipped data must too, or one utterance mixes two conventions.
TEST(LuxTtsG2p, ShippedDataStressesVowelsAsTheRulesDo) {
    const auto resources = LuxTtsG2p::resourceFolder() / "LuxTts";
    const std::u32string vowels = U"aeiouæɑɐɔəɛɜɪʊʌʉɒɚᵻ";
    std::size_t marks = 0;
    std::vector<std::string> wrong;
    auto check = [&](const std::string& where, const std::string& pronunciation) {
        const auto s = luxtts_unicode::toScalars(pronunciation);
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != U'\u02C8' && s[i] != U'\u02CC') continue;
            ++marks;
            if ((i + 1 == s.size() || vowels.find(s[i + 1]) == std::u32string::npos) && wrong.size() < 5)
                wrong.push_back(where + " " + pronunciation);
        }
    };
    std::istringstream lexicon(LuxTtsG2p::inflateRaw(readFile(resources / "luxtts_en_us_lexicon.tsv.zz")));
    for (std::string line; std::getline(lexicon, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::istringstream fields(line.substr(tab + 1));
        for (std::string f; std::getline(fields, f, '\t');) check(line.substr(0, tab), f);
    }
    const auto aux = nlohmann::json::parse(readFile(resources / "luxtts_en_us_g2p_aux.json"));
    for (const auto& [word, forms] : aux.at("homographs").items())
        for (const auto& [flag, p] : forms.items()) check(word, p.get<std::string>());
    for (const auto& [letter, name] : aux.at("letters").items()) {
        check(letter, name.get<std::string>());
        // The letter-name rule gives the shipped name back with its own mark.
        const std::string n = name.get<std::string>();
        const std::string mark = n.find("\u02CC") != std::string::npos ? "\u02CC" : "\u02C8";
        EXPECT_EQ(LuxTtsG2p::letterNameWithStress(n, mark), n) << letter;
    }
    EXPECT_GT(marks, 100000u);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

TEST(LuxTtsG2p, GeneratorReproducesTheShippedData) {
    const std::filesystem::path dict = "/usr/share/festival/dicts/cmu/cmudict-0.4.out";
    const std::filesystem::path contractions = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
    if (!std::filesystem::exists(dict) || !std::filesystem::exists(contractions))
        GTEST_SKIP() << "festlex-cmu or pocketsphinx-en-us is not installed";
    platform::ml::testing::TempFolder out;
    const auto resources = LuxTtsG2p::resourceFolder() / "LuxTts";
    const auto script = resources.parent_path().parent_path().parent_path() / "tools" / "luxtts_lexicon" / "generate.py";
    const std::string command = "python3 '" + script.string() + "' '" + out.path().string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(readFile(out / "luxtts_en_us_g2p_aux.json"), readFile(resources / "luxtts_en_us_g2p_aux.json"));
    EXPECT_EQ(LuxTtsG2p::inflateRaw(readFile(out / "luxtts_en_us_lexicon.tsv.zz")),
              LuxTtsG2p::inflateRaw(readFile(resources / "luxtts_en_us_lexicon.tsv.zz")));
}


// Rows for the flap of an unstressed form, a phrase read word by word and a camel-case word
// with a one-letter part.
LuxTtsG2p ruleG2p() {
    const std::string lexicon =
        "what\twˈʌt\t\twʌt\twˈʌɾ\n"
        "a\tə\n"
        "well\twˈɛl\n"
        "known\tnˈoʊn\n"
        "cat\tkˈæt\n";
    nlohmann::json aux = {{"phrases", {{"well known", {{"vowel", "wˈɛl nˈoʊnV"}}}}},
                          {"homographs", nlohmann::json::object()},
                          {"flag_sets", {{"pastf", {"had"}}, {"verbf", {"to"}}, {"verbsf", {"she"}}, {"pause", {"and"}}, {"allcaps", {"nato"}}}},
                          {"letters", {{"i", "ˈaɪ"}, {"c", "sˈiː"}}}};
    return LuxTtsG2p::fromText(lexicon, aux.dump());
}

TEST(LuxTtsG2p, FlapWordByWordPhrasesAndOneLetterCamelParts) {
    const auto g = ruleG2p();
    auto items = [](Strings ws) {
        std::vector<LuxTtsG2p::Item> out;
        for (auto& w : ws) out.push_back(LuxTtsG2p::Word{w});
        return out;
    };
    // Before an unstressed vowel the unstressed form takes the flap its vowel form shows.
    EXPECT_EQ(g.phonemizeClause(items({"what", "a"}), true, {}), (Strings{"wʌɾ", "ə"}));
    // A phrase known only before vowels is read word by word at the clause end, every word.
    EXPECT_EQ(g.phonemizeClause(items({"well", "known"}), true, {}), (Strings{"wˈɛl nˈoʊn"}));
    // A one-letter part is read as its letter name, a longer one through the lexicon.
    EXPECT_EQ(g.oovPron("iCat"), "ˈaɪ kˈæt");
}

TEST(LuxTtsG2p, ATruncatedLexiconStreamIsRefused) {
    const std::string whole = LuxTtsG2p::deflateRaw("dog\tdˈɔɡ\ncat\tkˈæt\n");
    EXPECT_EQ(LuxTtsG2p::inflateRaw(whole), "dog\tdˈɔɡ\ncat\tkˈæt\n");
    try {
        LuxTtsG2p::inflateRaw(whole.substr(0, whole.size() - 2));
        ADD_FAILURE();
    } catch (const LuxTtsError& e) {
        EXPECT_STREQ(e.what(), "LuxTTS tokenizer failure: cannot decompress lexicon: truncated stream");
    }
}

// A phrase flagged "$atend", a phrase written with a capital mid-clause, a hyphenated word with a
// row of its own, words the lexicon lacks inside a phrase and a camel-case compound.
TEST(LuxTtsG2p, PhraseFlagsCapitalsAndPartsWithoutRows) {
    const std::string lexicon =
        "thank\tθˈæŋk\n"
        "you\tjˈuː\n"
        "all\tˈɔːl\n"
        "new\tnˈuː\n"
        "york\tjˈɔːɹk\n"
        "known\tnˈoʊn\n"
        "well-known\twˌɛlnˈoʊnROW\n"
        "cat\tkˈæt\n";
    nlohmann::json aux = {{"phrases",
                           {{"thank you", {{"start", "θˈæŋkjuːSTART"}, {"flags", {"x", "$atend"}}}},
                            {"new york", {{"mid", "nˌuː jˈɔːɹk"}, {"midcap", "nˌuː jˈɔːɹkCAP"}}},
                            {"blorf known", {{"vowel", "blˈɔːɹf nˈoʊnV"}}}}},
                          {"homographs", nlohmann::json::object()},
                          {"flag_sets", {{"pastf", {"had"}}, {"verbf", {"to"}}, {"verbsf", {"she"}}, {"pause", {"and"}}, {"allcaps", {"nato"}}}},
                          {"letters", {{"b", "bˈiː"}, {"l", "ˈɛl"}, {"o", "ˈoʊ"}, {"r", "ˈɑːɹ"}, {"f", "ˈɛf"}}}};
    const auto g = LuxTtsG2p::fromText(lexicon, aux.dump());
    auto items = [](Strings ws) {
        std::vector<LuxTtsG2p::Item> out;
        for (auto& w : ws) out.push_back(LuxTtsG2p::Word{w});
        return out;
    };
    // "$atend": the start form only when the phrase also ends the clause.
    EXPECT_EQ(g.phonemizeClause(items({"thank", "you"}), true, {}), (Strings{"θˈæŋkjuːSTART"}));
    EXPECT_EQ(g.phonemizeClause(items({"thank", "you", "all"}), true, {}), (Strings{"θˈæŋk", "jˈuː", "ˈɔːl"}));
    EXPECT_EQ(g.phonemizeClause(items({"all", "New", "York", "all"}), true, {}), (Strings{"ˈɔːl", "nˌuː jˈɔːɹkCAP", "ˈɔːl"}));
    EXPECT_EQ(g.phonemizeClause(items({"all", "new", "york", "all"}), true, {}), (Strings{"ˈɔːl", "nˌuː jˈɔːɹk", "ˈɔːl"}));
    EXPECT_EQ(g.phonemizeClause({LuxTtsG2p::Hyph{{"well", "known"}}}, true, {}), (Strings{"wˌɛlnˈoʊnROW"}));
    // Read word by word, a word without a row is spelled.
    EXPECT_EQ(g.phonemizeClause(items({"blorf", "known"}), true, {}), (Strings{g.spellLetters("blorf") + " nˈoʊn"}));
    // A camel-case part without a row is pronounced on its own; a capital run before a digit is a part.
    EXPECT_EQ(g.oovPron("blorfCat"), g.spellLetters("blorf") + " kˈæt");
    EXPECT_EQ(LuxTtsG2p::camelParts("MP3player"), (Strings{"MP", "3player"}));
}

// A hyphenated word with a row of its own takes the row's unstressed form only when no unit to its
// right carries a primary stress.
TEST(LuxTtsG2p, AHyphenatedRowIsUnstressedOnlyWithoutAStressAfterIt) {
    const auto g = LuxTtsG2p::fromText("well-known\twˌɛlnˈoʊnROW\t\twəlnoʊnUNSTR\n"
                                       "dog\tdˈɔɡ\n"
                                       "the\tðə\n",
                                       R"({"phrases": {}, "homographs": {}, "flag_sets": {}, "letters": {}})");
    const LuxTtsG2p::Item hyph = LuxTtsG2p::Hyph{{"well", "known"}};
    EXPECT_EQ(g.phonemizeClause({hyph, LuxTtsG2p::Word{"dog"}}, true, {}), (Strings{"wˌɛlnˈoʊnROW", "dˈɔɡ"}));
    EXPECT_EQ(g.phonemizeClause({hyph, LuxTtsG2p::Word{"the"}}, true, {}), (Strings{"wəlnoʊnUNSTR", "ðə"}));
    // The stress is remembered across an unstressed word.
    EXPECT_EQ(g.phonemizeClause({hyph, LuxTtsG2p::Word{"the"}, LuxTtsG2p::Word{"dog"}}, true, {}).front(),
              "wˌɛlnˈoʊnROW");
}

// The phone that decides a variant is the next unit's first phone after its stress marks; a
// phrase takes its "r" form only before "ɹ"; a noun trigger clears the other windows even when it
// does not count down itself.
TEST(LuxTtsG2p, NextPhonePhraseRFormAndANounTriggerThatDoesNotCountDown) {
    const auto g = tinyG2p();
    auto words = [](Strings ws) {
        std::vector<LuxTtsG2p::Item> items;
        for (auto& w : ws) items.push_back(LuxTtsG2p::Word{w});
        return items;
    };
    EXPECT_EQ(g.phonemizeClause(words({"the", "and"}), true, {}), (Strings{"ðiː", "ˈænd"}));

    nlohmann::json aux = {{"phrases", {{"new york", {{"mid", "nˌuː jˈɔːɹk"}, {"r", "nˌuː jˈɔːɹR"}}},
                                       {"big cat", {{"mid", "bˈɪɡ kˈæt"}}}}},
                          {"homographs", {{"record", {{"verb", "ɹɪkˈɔːɹd"}, {"noun", "ɹˈɛkɚd"}}}}},
                          {"flag_sets", {{"nounf", {"a"}}, {"verbextend", {"a"}}}},
                          {"letters", nlohmann::json::object()}};
    const auto h = LuxTtsG2p::fromText("new\tnˈuː\nyork\tjˈɔːɹk\nread\tɹˈiːd\ndog\tdˈɔɡ\nbig\tbˈɪɡ\ncat\tkˈæt\n"
                                       "a\tɐ\nrecord\tɹˈɛkɚd\n",
                                       aux.dump());
    EXPECT_EQ(h.phonemizeClause(words({"new", "york", "read"}), true, {}).front(), "nˌuː jˈɔːɹR");
    EXPECT_EQ(h.phonemizeClause(words({"new", "york", "dog"}), true, {}).front(), "nˌuː jˈɔːɹk");
    EXPECT_EQ(h.phonemizeClause(words({"big", "cat", "read"}), true, {}).front(), "bˈɪɡ kˈæt");
    EXPECT_EQ(h.phonemizeClause(words({"a", "record"}), true, {}).back(), "ɹˈɛkɚd");
}

// Each trigger opens a window: 2 covers the next word, 3 the next two.
TEST(LuxTtsG2p, HomographWindowsOfEveryTrigger) {
    const std::string lexicon =
        "record\tɹˈɛkɚd\n"
        "records\tɹˈɛkɚdz\n"
        "read\tɹˈiːd\n"
        "dog\tdˈɔɡ\n"
        "a\tə\n"
        "to\ttə\n"
        "had\thˈæd\n";
    nlohmann::json aux = {
        {"phrases", nlohmann::json::object()},
        {"homographs",
         {{"record", {{"verb", "ɹɪkˈɔːɹd"}, {"noun", "ɹˈɛkɚdNOUN"}}}, {"read", {{"past", "ɹˈɛd"}, {"verb", "ɹˈiːdVERB"}}},
          {"records", {{"verb", "ɹɪkˈɔːɹdz"}}}}},
        {"flag_sets", {{"pastf", {"had"}}, {"verbf", {"to"}}, {"verbsf", {"she"}}, {"nounf", {"a"}}, {"pause", {"and"}}, {"allcaps", {"nato"}}}},
        {"letters", nlohmann::json::object()}};
    const auto g = LuxTtsG2p::fromText(lexicon, aux.dump());
    auto last = [&](Strings ws) {
        std::vector<LuxTtsG2p::Item> items;
        for (auto& w : ws) items.push_back(LuxTtsG2p::Word{w});
        return g.phonemizeClause(items, true, {}).back();
    };
    const std::vector<std::pair<Strings, std::string>> cases{
        {{"a", "record"}, "ɹˈɛkɚdNOUN"},
        {{"a", "dog", "record"}, "ɹˈɛkɚd"},
        {{"to", "a", "record"}, "ɹˈɛkɚdNOUN"},
        {{"a", "to", "record"}, "ɹɪkˈɔːɹd"},
        {{"to", "record"}, "ɹɪkˈɔːɹd"},
        {{"to", "dog", "record"}, "ɹˈɛkɚd"},
        {{"had", "read"}, "ɹˈɛd"},
        {{"had", "dog", "read"}, "ɹˈɛd"},
        {{"had", "dog", "dog", "read"}, "ɹˈiːd"},
        {{"had", "to", "read"}, "ɹˈiːdVERB"},
        {{"she", "records"}, "ɹɪkˈɔːɹdz"},
        {{"she", "dog", "records"}, "ɹˈɛkɚdz"},
    };
    for (const auto& [words, expected] : cases) EXPECT_EQ(last(words), expected) << ::testing::PrintToString(words);
}

}  // namespace
}  // namespace ostrel
