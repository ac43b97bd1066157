#include "platform/LexicalTagger.hpp"

#include <gtest/gtest.h>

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
