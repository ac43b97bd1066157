// The clause phonemizer's choice of variants, phrases, pauses and homograph windows, and the
// text assembly around it, on a small lexicon whose forms are all tagged so each choice shows.

#include "speech/TTS/LuxTts/G2p/LuxTtsG2p.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace lux_clause_rules {
namespace {

using Strings = std::vector<std::string>;

// mid, final, unstr, vowel, pause, start, r: a form is tagged with the letter of its column.
const std::string kLexicon =
    "dog\td\u02C8\u0254\u0261\t\t\t\td\u02C8\u0254\u0261P\n"
    "cat\tk\u02C8\u00E6t\t\t\t\tk\u02C8\u00E6tP\n"
    "the\t\u00F0\u0259\n"
    "a\t\u0259\n"
    "to\tt\u02C8u\u02D0\t\tt\u0259\n"
    "or\t\u02C8\u0254\u02D0\t\t\u0254\u02D0\t\u02C8\u0254\u02D0\u0279\n"
    "nor\tn\u02C8\u0254\u02D0\t\tn\u025A\tn\u02C8\u0254\u02D0\u0279\n"
    "at\t\u02C8\u00E6t\t\t\u0250d\t\u02C8\u00E6\u027E\n"
    "um\t\t\t\u028Cm\t\u028CmV\n"
    "red\t\u0279\u02C8\u025Bd\t\u0279\u02C8\u025BdF\t\t\u0279\u02C8\u025BdV\t\u0279\u02C8\u025BdP\t\u0279\u02C8\u025BdS\t"
    "\u0279\u02C8\u025BdR\n"
    "ate\t\u02C8e\u026At\n"
    "read\t\u0279\u02C8i\u02D0d\n"
    "record\t\u0279\u02C8\u025Bk\u025Ad\n"
    "records\t\u0279\u02C8\u025Bk\u025Adz\n"
    "new\tn\u02C8u\u02D0\n"
    "york\tj\u02C8\u0254\u02D0\u0279k\tj\u02C8\u0254\u02D0\u0279kF\n"
    "ice\t\u02C8a\u026As\n"
    "cream\tk\u0279\u02C8i\u02D0m\n"
    "cone\tk\u02C8o\u028An\n"
    "good\t\u0261\u02C8\u028Ad\n"
    "day\td\u02C8e\u026A\n"
    "night\tn\u02C8a\u026At\n"
    "and\t\u02C8\u00E6nd\n"
    "but\tb\u02C8\u028Ct\n"
    "u2\tj\u02C8u\u02D0t\u02C8u\u02D0\n"
    "nato\tn\u02C8e\u026Ato\u028A\n"
    "fbi\tWORD\n"
    "it's\t\u02C8\u026Ats\n"
    "3\t\u03B8\u0279\u02C8i\u02D0\n"
    "well-done\tw\u02C8\u025Bld\u028Cn\t\t\t\t\tw\u02C8\u025Bld\u028CnS\n"
    "gap\t\u0261\u02C8\u00E6p   \u0261\u02C8\u00E6p\n";

nlohmann::json homographs() {
    return {{"read", {{"past", "\u0279\u02C8\u025Bd"}, {"verb", "\u0279\u02C8i\u02D0dV"}}},
            {"record", {{"verb", "\u0279\u026Ak\u02C8\u0254\u02D0\u0279d"}, {"noun", "\u0279\u02C8\u025Bk\u025AdN"}}},
            {"records", {{"verb", "\u0279\u026Ak\u02C8\u0254\u02D0\u0279dz"}, {"noun", "\u0279\u02C8\u025Bk\u025AdzN"}}}};
}

nlohmann::json letters() {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [l, name] : std::vector<std::pair<std::string, std::string>>{
             {"r", "\u02C8\u0251\u02D0\u0279"}, {"e", "\u02C8i\u02D0"}, {"c", "s\u02C8i\u02D0"}, {"o", "\u02C8o\u028A"},
             {"d", "d\u02C8i\u02D0"}, {"f", "\u02C8\u025Bf"}, {"b", "b\u02C8i\u02D0"}, {"i", "\u02C8a\u026A"}})
        out[l] = name;
    return out;
}

LuxTtsG2p rulesG2p(const nlohmann::json& flagSets) {
    const nlohmann::json aux = {
        {"phrases",
         {{"ice cream",
           {{"mid", "ICM"}, {"midcap", "ICMC"}, {"final", "ICF"}, {"vowel", "ICV"}, {"start", "ICS"},
            {"startcap", "ICSC"}, {"r", "ICR"}}},
          {"ice cream cone", {{"final", "ICCF"}}},
          {"new york", {{"mid", "NYM"}, {"vowel", "NYV"}}},
          {"good day", {{"startcap", "GDSC"}}},
          {"good night", {{"start", "GNS"}}},
          {"cat", {{"mid", "ONEWORD"}}}}},
        {"homographs", homographs()},
        {"flag_sets", flagSets},
        {"letters", letters()}};
    return LuxTtsG2p::fromText(kLexicon, aux.dump());
}

LuxTtsG2p defaultRulesG2p() {
    return rulesG2p({{"pause", {"and"}}, {"brk", {"but"}}, {"allcaps", {"nato", "fbi"}}, {"abbrev", {"fbi"}}});
}

// A clause written as text: items split at spaces; "a-b" is a hyphenated item, "#x" the literal
// "x", and a leading "|" marks a break before the item.
struct ClauseInput {
    std::vector<LuxTtsG2p::Item> items;
    std::vector<bool> breaks;
};

ClauseInput clauseOf(const std::string& spec) {
    ClauseInput in;
    std::size_t p = 0;
    while (p < spec.size()) {
        std::size_t q = spec.find(' ', p);
        if (q == std::string::npos) q = spec.size();
        std::string word = spec.substr(p, q - p);
        p = q + 1;
        const bool brk = !word.empty() && word[0] == '|';
        if (brk) word = word.substr(1);
        in.breaks.push_back(brk);
        if (word[0] == '#') {
            in.items.push_back(LuxTtsG2p::Literal{word.substr(1)});
        } else if (word.find('-') != std::string::npos) {
            Strings parts;
            std::size_t a = 0;
            for (std::size_t b; (b = word.find('-', a)) != std::string::npos; a = b + 1) parts.push_back(word.substr(a, b - a));
            parts.push_back(word.substr(a));
            in.items.push_back(LuxTtsG2p::Hyph{parts});
        } else {
            in.items.push_back(LuxTtsG2p::Word{word});
        }
    }
    return in;
}

Strings clauseResult(const LuxTtsG2p& g, const std::string& spec) {
    const auto in = clauseOf(spec);
    return g.phonemizeClause(in.items, true, in.breaks);
}

struct ClauseCase {
    std::string clause;
    Strings expected;
};

void expectClauses(const LuxTtsG2p& g, const std::vector<ClauseCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(clauseResult(g, c.clause), c.expected) << c.clause;
}

const std::string dog = "d\u02C8\u0254\u0261", cat = "k\u02C8\u00E6t", red = "\u0279\u02C8\u025Bd",
                  ate = "\u02C8e\u026At", readMid = "\u0279\u02C8i\u02D0d", the = "\u00F0\u0259", schwa = "\u0259",
                  andMid = "\u02C8\u00E6nd";

// The last word of a clause takes "final"; otherwise a break after it "pause", then a following "ɹ"
// the r form, a following vowel the vowel form, the clause's first word "start", else "mid".
TEST(LuxTtsClauseRules, AWordTakesTheVariantOfWhatFollowsIt) {
    const auto g = defaultRulesG2p();
    expectClauses(g, {
                         {"red", {red + "F"}},
                         {"red dog", {red + "S", dog}},
                         {"cat red dog", {cat, red, dog}},
                         {"cat red ate", {cat, red + "V", ate}},
                         {"red ate", {red + "V", ate}},
                         {"cat red read", {cat, red + "R", readMid}},
                         {"cat red |dog", {cat, red + "P", dog}},
                         {"cat red |ate", {cat, red + "P", ate}},
                         {"ate |dog", {ate, dog}},
                         {"cat |dog", {cat + "P", dog}},
                         {"dog cat", {dog, cat}},
                         {"A", {schwa}},
                         {"U2", {"j\u02C8u\u02D0t\u02C8u\u02D0"}},
                         {"NATO dog", {"n\u02C8e\u026Ato\u028A", dog}},
                         {"it\u2019s", {"\u02C8\u026Ats"}},
                     });
    // Capitals are spelled unless the word is listed as one (an abbreviation never is), even where
    // a homograph flag would apply.
    EXPECT_EQ(clauseResult(g, "FBI dog").front(), g.spellLetters("FBI"));
    EXPECT_EQ(clauseResult(g, "cat RECORD").back(), g.spellLetters("RECORD"));
}

// The unstressed form is taken when no primary stress follows and no break does; before a vowel it
// links an "ɹ" or takes the flap its vowel form shows.
TEST(LuxTtsClauseRules, UnstressedFormsLinkingRAndFlap) {
    const auto g = defaultRulesG2p();
    expectClauses(g, {
                         {"to the", {"t\u0259", the}},
                         {"to the dog", {"t\u02C8u\u02D0", the, dog}},
                         {"to |the", {"t\u02C8u\u02D0", the}},
                         {"or a", {"\u0254\u02D0\u0279", schwa}},
                         {"nor a", {"n\u025A", schwa}},
                         {"at a", {"\u0250d", schwa}},
                         {"or the", {"\u0254\u02D0", the}},
                         {"um a", {"\u028Cm", schwa}},
                         {"or ate", {"\u02C8\u0254\u02D0\u0279", ate}},
                     });
}

// A hyphenated word with a row of its own is chosen from that row (its start form included);
// otherwise its parts are read in turn, the last one by what follows, with no start form.
TEST(LuxTtsClauseRules, HyphenatedWordsReadTheirLastPartByWhatFollows) {
    const auto g = defaultRulesG2p();
    expectClauses(g, {
                         {"dog-red", {dog + red + "F"}},
                         {"dog-red dog", {dog + red, dog}},
                         {"dog-red ate", {dog + red + "V", ate}},
                         {"cat dog-red read", {cat, dog + red + "R", readMid}},
                         {"dog-red |cat", {dog + red + "P", cat}},
                         {"red-dog", {red + dog}},
                         {"cat-dog-red", {cat + dog + red + "F"}},
                         {"dog-to the", {dog + "t\u0259", the}},
                         {"dog-to dog", {dog + "t\u02C8u\u02D0", dog}},
                         {"dog-or a", {dog + "\u0254\u02D0\u0279", schwa}},
                         {"well-done dog", {"w\u02C8\u025Bld\u028CnS", dog}},
                     });
    EXPECT_EQ(clauseResult(g, "dog-FBI"), (Strings{dog + g.spellLetters("FBI")}));
}

// Phrases: start forms at the clause start (the capital one for a capital), final at the end, the
// r and vowel forms before those sounds, mid (or midcap) otherwise, and word by word at the end
// without a final form. A phrase is usable only where one of its forms applies, and has at least
// two words (the aux data's one-word entry "cat" is never used).
TEST(LuxTtsClauseRules, PhraseFormsAndWhereAPhraseIsUsable) {
    const auto g = defaultRulesG2p();
    expectClauses(g, {
                         {"ice cream", {"ICS"}},
                         {"Ice cream", {"ICSC"}},
                         {"ICE CREAM", {"ICSC"}},
                         {"dog ice cream", {dog, "ICF"}},
                         {"dog ice cream ate", {dog, "ICV", ate}},
                         {"dog ice cream read", {dog, "ICR", readMid}},
                         {"dog ice cream dog", {dog, "ICM", dog}},
                         {"dog Ice cream dog", {dog, "ICMC", dog}},
                         {"dog ice cream |ate", {dog, "ICM", ate}},
                         {"ice cream cone dog", {"ICS", "k\u02C8o\u028An", dog}},
                         {"dog ice cream cone", {dog, "ICCF"}},
                         {"dog |ice cream dog", {dog + "P", "ICM", dog}},
                         {"dog ice |cream dog", {dog, "\u02C8a\u026As", "k\u0279\u02C8i\u02D0m", dog}},
                         {"new york", {"n\u02C8u\u02D0 j\u02C8\u0254\u02D0\u0279kF"}},
                         {"new york ate", {"NYV", ate}},
                         {"new york dog", {"NYM", dog}},
                         {"new york #x", {"NYM", "x"}},
                         {"good day", {"\u0261\u02C8\u028Ad d\u02C8e\u026A"}},
                         {"Good day", {"GDSC"}},
                         {"dog good day", {dog, "\u0261\u02C8\u028Ad", "d\u02C8e\u026A"}},
                         {"good night dog", {"GNS", dog}},
                         {"dog good night", {dog, "\u0261\u02C8\u028Ad", "n\u02C8a\u026At"}},
                     });
}

// A pause word after at least two items since the last break (every item of a phrase counts, the
// pause word itself does not) gives the unit before it a break.
TEST(LuxTtsClauseRules, PauseWordsCountItemsSinceTheLastBreak) {
    const auto g = defaultRulesG2p();
    expectClauses(g, {
                         {"dog cat And dog", {dog, cat + "P", andMid, dog}},
                         {"dog |cat and dog", {dog + "P", cat, andMid, dog}},
                         {"dog cat and dog and cat", {dog, cat + "P", andMid, dog, andMid, cat}},
                         {"new york and dog", {"NYM", andMid, dog}},
                         {"dog cat and", {dog, cat, andMid}},
                         {"dog cat but dog", {dog, cat + "P", "b\u02C8\u028Ct", dog}},
                     });
}

// Contractions take their context from the word they contract: "won't" from "will", "can't" from
// "can", "n't" from the rest, "'ll", "'ve" and "'s" from "will", "have" and "is"; "I" is looked up
// as "i", a lower-case "i" not at all.
TEST(LuxTtsClauseRules, ContractionsAndTheWordITakeTheirBaseForm) {
    const auto g = rulesG2p({{"verbf", {"will", "can", "shall", "do", "have", "is", "i"}}});
    const std::string verb = "\u0279\u026Ak\u02C8\u0254\u02D0\u0279d", mid = "\u0279\u02C8\u025Bk\u025Ad";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"won't", verb},   {"Can't", verb},         {"shan't", verb},  {"isn't", verb}, {"we'll", verb},
        {"we've", verb},   {"it's", verb},          {"it\u2019s", verb}, {"I", verb},   {"i", mid},
        {"I'd", mid},      {"will", verb},
    };
    for (const auto& [trigger, expected] : cases)
        EXPECT_EQ(clauseResult(g, trigger + " record").back(), expected) << trigger;
}

// Each trigger clears the windows it overrides. With every trigger also in "verbextend" no window
// counts down at the trigger, so a window that was not cleared would still be open.
TEST(LuxTtsClauseRules, EachTriggerClearsTheWindowsItOverrides) {
    const auto g = rulesG2p({{"pastf", {"had"}},
                             {"verbf", {"to"}},
                             {"verbsf", {"she"}},
                             {"nounf", {"an"}},
                             {"verbextend", {"had", "to", "she", "an"}}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"to she read", readMid},                                         // verbs clears verb
        {"had she read", readMid},                                        // ... and past
        {"an she record", "\u0279\u02C8\u025Bk\u025Ad"},                  // ... and noun
        {"had an read", readMid},                                         // noun clears past
        {"she an records", "\u0279\u02C8\u025Bk\u025AdzN"},               // ... and verbs
        {"to an record", "\u0279\u02C8\u025Bk\u025AdN"},                  // ... and verb
        {"to had record", "\u0279\u02C8\u025Bk\u025Ad"},                  // past clears verb
        {"she had records", "\u0279\u026Ak\u02C8\u0254\u02D0\u0279dz"},   // ... not verbs
        {"had to dog dog read", "\u0279\u02C8\u025Bd"},                   // verb leaves past
    };
    for (const auto& [clause, expected] : cases) EXPECT_EQ(clauseResult(g, clause).back(), expected) << clause;
}

// Whole texts: hyphen groups only of touching letter tokens, every clause mark alone and between
// touching tokens, the quotation marks and brackets that break, and the spacing of the output.
TEST(LuxTtsClauseRules, TextAssemblyOfHyphensMarksAndBreaks) {
    const auto g = defaultRulesG2p();
    const std::string three = "\u03B8\u0279\u02C8i\u02D0";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"dog-red", dog + red + "F"},
        {"dog -red", dog + " " + red + "F"},
        {"dog- red", dog + " " + red + "F"},
        {"dog - red", dog + " " + red + "F"},
        {"dog-red -cat", dog + red + " " + cat},
        {"dog-red- cat", dog + red + " " + cat},
        {"cat-dog-red", cat + dog + red + "F"},
        {"dog-3", dog + " " + three},
        {"3-dog", three + " " + dog},
        {"dog , cat", dog + ", " + cat},
        {"dog . cat", dog + "." + cat},
        {"dog ! cat", dog + "!" + cat},
        {"dog ? cat", dog + "?" + cat},
        {"dog ; cat", dog + "; " + cat},
        {"dog : cat", dog + ": " + cat},
        {"dog \u2026 cat", dog + cat},
        {"dog \u2014 cat", dog + "; " + cat},
        {"dog \u2013 cat", dog + "; " + cat},
        {"dog * cat", dog + " " + cat},
        {"dog,cat", dog + " " + cat},
        {"dog.cat", dog + " d\u02C8\u0251\u02D0t " + cat},
        {"dog!cat", dog + " \u02C8\u025Bkskl\u0259m\u02CCe\u026A\u0283\u0259n " + cat},
        {"dog?cat", dog + cat},
        {"dog;cat", dog + "; " + cat},
        {"dog:cat", dog + ": " + cat},
        {"dog\u2026cat", dog + cat},
        {"dog\u2014cat", dog + "; " + cat},
        {"dog. cat", dog + "." + cat},
        {"dog .cat", dog + "." + cat},
        {".dog", "." + dog},
        {"dog,", dog + ","},
        {"red. dog", red + "F." + dog},
        {"red,dog", red + "S " + dog},
        {"dog\tcat\ncat\u00A0dog", dog + " " + cat + " " + cat + " " + dog},
        {"'dog", dog},
        {"dog's", dog + "z"},
        {"dog-", dog},
        {"dog-red-", dog + red + "F"},
        {"gap", "\u0261\u02C8\u00E6p \u0261\u02C8\u00E6p"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(g.phonemizeNormalized(text), expected) << text;
    for (const std::string mark : {"\"", "'", "(", ")", "[", "]", "\u00AB", "\u00BB"})
        EXPECT_EQ(g.phonemizeNormalized("cat " + mark + "dog"), cat + "P " + dog) << mark;
}

}  // namespace
}  // namespace lux_clause_rules
}  // namespace ostrel
