#include "platform/LexicalTagger.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using platform::LexicalClass;
using platform::LexiconTagger;

TEST(LexiconTagger, ClassesTheWordAtAnOffset) {
    const std::string text = "A Period of time, the dash.";
    LexiconTagger tagger(text);
    EXPECT_EQ(tagger.lexicalClass(0), LexicalClass::Determiner);
    EXPECT_EQ(tagger.lexicalClass(2), LexicalClass::Noun);                // "Period", any case
    EXPECT_EQ(tagger.lexicalClass(text.find("dash")), LexicalClass::Noun);  // stops at the full stop
    EXPECT_EQ(tagger.lexicalClass(text.find(',')), std::nullopt);           // no word starts there
    EXPECT_EQ(tagger.lexicalClass(text.size()), std::nullopt);
    EXPECT_EQ(LexiconTagger::classOf("zxqv"), std::nullopt);
}

// Symbol names are nouns where the words around them make one; spoken as a mark ("call me
// period", an address) they are not.
TEST(LexiconTagger, SymbolNamesAreClassedByTheirContext) {
    struct Case {
        const char* text;
        const char* word;
        std::optional<LexicalClass> expected;
    };
    const Case cases[] = {
        {"the period of time", "period", LexicalClass::Noun},
        {"a dash of salt", "dash", LexicalClass::Noun},
        {"add dash of salt", "dash", LexicalClass::Noun},
        {"a long period", "period", LexicalClass::Noun},
        {"the time period ends", "period", LexicalClass::Noun},
        {"call me period", "period", LexicalClass::Other},
        {"call me period. then go", "period", LexicalClass::Other},
        {"john dot smith", "dot", LexicalClass::Other},
        {"two plus two", "plus", LexicalClass::Noun},
        {"five dash six", "dash", LexicalClass::Noun},
        {"meet me at ten period", "period", LexicalClass::Other},  // a number ends a clause too
        {"eggs one comma milk two", "comma", LexicalClass::Other},
        {"a ten period of calm", "period", LexicalClass::Noun},
        {"is that the period.", "period", LexicalClass::Noun},
        {"dear sam comma", "comma", LexicalClass::Other},
        {"see you at noon period", "period", LexicalClass::Other},
        {"over the time period", "period", LexicalClass::Noun},
        {"this point", "point", LexicalClass::Noun},  // an ordinary noun keeps its lexicon class
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        LexiconTagger tagger(text);
        EXPECT_EQ(tagger.lexicalClass(text.find(c.word)), c.expected) << c.text;
    }
}

TEST(LexiconTagger, EveryClassOfTheLexiconInAnyLetterCase) {
    struct Case {
        const char* word;
        std::optional<LexicalClass> expected;
    };
    const Case cases[] = {
        {"Time", LexicalClass::Noun},          {"WAIT", LexicalClass::Verb},      {"whole", LexicalClass::Adjective},
        {"Often", LexicalClass::Adverb},       {"them", LexicalClass::Pronoun},   {"No", LexicalClass::Determiner},
        {"BEFORE", LexicalClass::Preposition}, {"because", LexicalClass::Conjunction}, {"Ten", LexicalClass::Number},
        {"zero", LexicalClass::Number},        {"ZERO", LexicalClass::Number},    {"AZ", std::nullopt},        {"dash", LexicalClass::Noun},      {"eleven", std::nullopt},
        {"times", std::nullopt},               {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LexiconTagger::classOf(c.word), c.expected) << c.word;
}

// The words around a symbol name are read within the clause: across spaces, not across marks,
// and a word is letters, apostrophes and non-ASCII letters.
TEST(LexiconTagger, TheNeighboursOfASymbolNameAreWholeWordsOfTheClause) {
    struct Case {
        const char* text;
        std::size_t offset;
        std::optional<LexicalClass> expected;
    };
    const Case cases[] = {
        {"the   period", 6, LexicalClass::Noun},        // several spaces
        {"the. period", 5, LexicalClass::Other},        // a full stop ends the clause before it
        {"THE PERIOD", 4, LexicalClass::Noun},
        {"xthe period", 5, LexicalClass::Other},        // "xthe" is no determiner
        {"the'x period", 6, LexicalClass::Other},       // an apostrophe belongs to the word
        {"caf\xC3\xA9 dash", 6, LexicalClass::Other},   // so does a non-ASCII letter
        {"\xC4\x80the period", 6, LexicalClass::Other},  // "\u0100the" is no determiner
        {"\xE2\x80\x80the period", 7, LexicalClass::Other},
        {"period", 0, LexicalClass::Other},
        {"dash   of salt", 0, LexicalClass::Noun},
        {"dash office", 0, LexicalClass::Other},        // "office" is not "of"
        {"dash.of", 0, LexicalClass::Other},            // nor across a mark
        {"ten period   of calm", 4, LexicalClass::Noun},
        {"ten semicolon", 4, LexicalClass::Other},
        {"ten ellipsis", 4, LexicalClass::Other},
        {"ten comma", 4, LexicalClass::Other},
        {"ten hyphen", 4, LexicalClass::Noun},
        {"two pipe", 4, LexicalClass::Noun},
        {"big slash", 4, LexicalClass::Noun},
        {"line colon", 5, LexicalClass::Noun},
        {"run hash", 4, LexicalClass::Other},
        {"you percent", 4, LexicalClass::Other},
        {"the dot", 4, LexicalClass::Noun},
        {"the plus", 4, LexicalClass::Noun},
        {"very period", 5, LexicalClass::Other},
        {"the period", 5, std::nullopt},                // no word starts inside one
        {"the period", 3, std::nullopt},
        {"the period", 10, std::nullopt},
        {"the period", 99, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        LexiconTagger tagger(text);
        EXPECT_EQ(tagger.lexicalClass(c.offset), c.expected) << c.text << " @" << c.offset;
    }
}
