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
