#include "platform/LexicalTagger.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::LexicalClass;
using platform::LexiconTagger;
using platform::WordClasses;

namespace {

constexpr auto N = LexicalClass::Noun;
constexpr auto V = LexicalClass::Verb;
constexpr auto A = LexicalClass::Adjective;
constexpr auto R = LexicalClass::Adverb;

WordClasses classes(std::initializer_list<LexicalClass> list) {
    WordClasses c;
    for (auto x : list) c.bits |= static_cast<std::uint16_t>(1u << static_cast<int>(x));
    return c;
}

}  // namespace

TEST(LexiconTagger, ClassesTheWordAtAnOffset) {
    const std::string text = "A Period of time, the dash.";
    LexiconTagger tagger(text);
    EXPECT_EQ(tagger.lexicalClass(0), LexicalClass::Determiner);
    EXPECT_EQ(tagger.lexicalClass(2), LexicalClass::Noun);                // "Period", any case
    EXPECT_EQ(tagger.lexicalClass(text.find("of")), LexicalClass::Preposition);
    EXPECT_EQ(tagger.lexicalClass(text.find("dash")), LexicalClass::Noun);  // stops at the full stop
    EXPECT_EQ(tagger.lexicalClass(text.find(',')), std::nullopt);           // no word starts there
    EXPECT_EQ(tagger.lexicalClass(3), std::nullopt);                        // nor inside one
    EXPECT_EQ(tagger.lexicalClass(text.size()), std::nullopt);
    EXPECT_EQ(tagger.lexicalClass(999), std::nullopt);
}

// The open classes come from WordNet's words: ordinary nouns of every kind are known, with
// every class a word has.
TEST(LexiconTagger, OpenClassesComeFromTheEnglishLexicon) {
    struct Case {
        const char* word;
        WordClasses expected;
    };
    const Case cases[] = {
        {"grace", classes({N, V})},     {"trial", classes({N})},         {"billing", classes({N, V})},
        {"zebra", classes({N})},        {"mortgage", classes({N, V})},   {"period", classes({N})},
        {"quickly", classes({R})},      {"happy", classes({A})},         {"Semicolon", classes({N})},
        {"zxqv", classes({})},          {"", classes({})},              {"'twas", classes({})},
        {"ller", classes({})},          {"0800", classes({})},          {"aaa", classes({N})},          {"zyrian", classes({N})},          {"zyrians", classes({N})},
        // Word forms go back to their word: plurals, verb forms, comparatives, irregular forms.
        {"ends", classes({N, V})},      {"boxes", classes({N, V})},      {"churches", classes({N, V})},
        {"berries", classes({N, V})},      {"women", classes({N})},         {"children", classes({N})},
        {"stopped", classes({V, A})},   {"anagrammed", classes({V})}, {"anagramming", classes({V})},      {"lasted", classes({V})},        {"carried", classes({V})},
        {"went", classes({V})},         {"running", classes({N, V, A})},       {"bigger", classes({A})},
        {"happiest", classes({A})},     {"wiser", classes({A})},         {"zxqvs", classes({})},
        // Clitics: the word before them decides.
        {"don't", classes({V})},        {"can't", classes({V})},         {"won't", classes({V})},
        {"shan't", classes({V})},       {"it's", classes({LexicalClass::Pronoun})},
        {"teacher's", classes({N})},    {"students'", classes({N})},
    };
    for (const auto& c : cases) EXPECT_EQ(LexiconTagger::classesOf(c.word).bits, c.expected.bits) << c.word;
}

// The closed classes are our own list and win over WordNet's letters and abbreviations
// ("a" is a vitamin there, "me" a state, "yes" a noun).
TEST(LexiconTagger, EveryClosedClassInAnyLetterCase) {
    struct Case {
        const char* word;
        std::optional<LexicalClass> expected;
    };
    const Case cases[] = {
        {"a", LexicalClass::Determiner},     {"THE", LexicalClass::Determiner},  {"me", LexicalClass::Pronoun},
        {"All", LexicalClass::Pronoun},      {"her", LexicalClass::Pronoun},     {"during", LexicalClass::Preposition},
        {"because", LexicalClass::Conjunction}, {"Ten", LexicalClass::Number}, {"hundred", LexicalClass::Number},
        {"is", LexicalClass::Verb},          {"here", LexicalClass::Adverb},     {"yes", LexicalClass::Other},
        {"no", LexicalClass::Other},         {"zxqv", std::nullopt},             {"", std::nullopt},
        // Out of context a word of several open classes is a noun first, then a verb, an
        // adjective, an adverb.
        {"ends", N}, {"run", N}, {"stopped", V}, {"happy", A}, {"quickly", R},
    };
    for (const auto& c : cases) EXPECT_EQ(LexiconTagger::classOf(c.word), c.expected) << c.word;
}

// A word of several open classes takes its class from the word before it, within the clause.
TEST(LexiconTagger, TheWordBeforeChoosesAmongAWordsClasses) {
    struct Case {
        const char* text;
        const char* word;
        std::optional<LexicalClass> expected;
    };
    const Case cases[] = {
        {"the grace period ends today", "ends", V},  // after a noun: a verb
        {"the water pipe leaks", "pipe", N},         // a noun's base form after a noun: one noun
        {"the water pipe leaks", "leaks", V},
        {"the door opened", "opened", V},
        {"the ends", "ends", N},                     // after a determiner: a noun
        {"two ends", "ends", N},                     // after a number
        {"big ends", "ends", N},                     // after an adjective
        {"at ends", "ends", N},                      // after a preposition
        {"they ends", "ends", V},                    // after a pronoun
        {"call me today", "today", R},               // after a pronoun, a word with no verb: an adverb
        {"the today", "today", N},
        {"is happy", "happy", A},                    // after a verb: an adverb, then an adjective
        {"went home", "home", R},
        {"ate bread", "bread", N},
        {"and ends", "ends", N},                     // elsewhere: a noun first
        {"ends", "ends", N},
        {"the. ends", "ends", N},                    // a mark ends the clause before it
        {"they, ends", "ends", N},
        {"they  ends", "ends", V},                   // spaces and tabs do not
        {"they\tends", "ends", V},
        {"at 10 ends", "ends", N},                   // digits are a number
        {"at 10 period", "10", LexicalClass::Number},
        {"at b2 period", "b2", std::nullopt},        // letters with digits are no word it knows
        {"caf\xC3\xA9 dash", "caf", std::nullopt},   // a non-ASCII letter belongs to the word
        {"caf\xC3\xA9 ends", "ends", N},             // and an unknown word is no class before the next
        {"the'x ends", "ends", N},
        {"the quiz ends", "ends", V},                 // every letter belongs to a word
        {"the QUIZ ends", "ends", V},
        {"the Abbey ends", "ends", V},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        LexiconTagger tagger(text);
        EXPECT_EQ(tagger.lexicalClass(text.find(c.word)), c.expected) << c.text << " / " << c.word;
    }
}
