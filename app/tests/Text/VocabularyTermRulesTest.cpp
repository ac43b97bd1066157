// Dictionary terms that differ from a spoken word only in digits, symbols or case.
#include "app/Text/Vocabulary.hpp"

#include "TextFixture.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

class VocabularyTermRules : public ::testing::Test {
protected:
    void SetUp() override { test::useFixtureWords(); }
};

TEST_F(VocabularyTermRules, ASoundAlikeKeepsTheTermsDigitsAndSymbols) {
    std::vector<std::string> numbered;
    for (int i = 0; i < 200; ++i) numbered.push_back("term" + std::to_string(i));
    EXPECT_EQ(Vocabulary::apply(numbered, "please write term123"), "please write term123");
    EXPECT_EQ(Vocabulary::apply(numbered, "and Term7 too"), "and term7 too");
    struct Case {
        std::vector<std::string> terms;
        std::string text, expected;
    };
    for (const Case& c : std::vector<Case>{
             {{"C++"}, "I like C", "I like C"},
             {{"C++"}, "I like c++", "I like C++"},
             {{"mp3"}, "an mp4 file", "an mp4 file"},
             {{"Kubernetes"}, "deploy to kubernetes", "deploy to Kubernetes"},
             {{"Kubernetes"}, "deploy to Kubernetes2", "deploy to Kubernetes2"},
             // Apostrophes belong to the spelling, not to the marks a sound-alike must keep.
             {{"O'Reilly"}, "send it to oreilly", "send it to O'Reilly"},
             {{"O\u2019Brien"}, "ask obrien", "ask O\u2019Brien"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Vocabulary::apply(c.terms, c.text), c.expected);
    }
}

TEST_F(VocabularyTermRules, ATermWithoutLettersNeverMatches) {
    for (const std::string term : {"(a+)+$", "123", "+++", "$$"})
        for (const std::string text : {"aaaa", "one two three", "plus", "dollar", "1 2 3", "$ $", "++ +"})
            EXPECT_EQ(Vocabulary::apply({term}, text), text) << term << " / " << text;
}

TEST_F(VocabularyTermRules, CaseVariantsOfOneTermAreOneEntryTheFirst) {
    EXPECT_EQ(Vocabulary::apply({"data", "Data", "DATA"}, "the Data set"), "the data set");
    EXPECT_EQ(Vocabulary::apply({"DATA", "data"}, "the data set"), "the DATA set");
    EXPECT_EQ(Vocabulary::apply({"New York", "new-york"}, "in newyork today"), "in New York today");
}

}  // namespace
}  // namespace wendlow
