#include "app/Text/Cleaner.hpp"

#include "TextFixture.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

Style with(bool fillers, bool stutters) {
    Style s;
    s.removeFillers = fillers;
    s.fixStutters = stutters;
    return s;
}

class CleanerClean : public ::testing::Test {
protected:
    void SetUp() override { test::useFixtureWords(); }
    void expectAll(const std::vector<Case>& cases, const Style& style = Style{}) {
        for (const auto& c : cases) EXPECT_EQ(Cleaner::clean(c.input, style), c.expected) << "input: " << c.input;
    }
};

TEST_F(CleanerClean, HesitationsAndStutters) {
    expectAll({
        {"", ""},
        {" \n\t ", ""},
        {"Um, so the the launch is, like, next week.", "so the launch is next week."},
        {"um um um", ""},
        {"Hmm", ""},
        {"uh huh that works", "huh that works"},
        {"uh, b, um the thing", "the thing"},
        {"I I I think so", "I think so"},
        {"The the plan", "The plan"},
        {"line one um\nline two", "line one line two"},
        {"the umbrella and the hmmm", "the umbrella and the"},
    });
}

TEST_F(CleanerClean, EachSwitchAlone) {
    EXPECT_EQ(Cleaner::clean("um the the plan", with(true, false)), "the the plan");
    EXPECT_EQ(Cleaner::clean("um the the plan", with(false, true)), "um the plan");
    EXPECT_EQ(Cleaner::clean("um the the plan", with(false, false)), "um the the plan");
}

TEST_F(CleanerClean, TidyRunsWithBothSwitchesOff) {
    expectAll(
        {
            {"hello  world ,how are you", "hello world, how are you"},
            {"yes !No", "yes! No"},
            {"end.Start of next", "end. Start of next"},
            {"e.g.Example", "e.g.Example"},
            {", . leading marks", "leading marks"},
        },
        with(false, false));
}

TEST_F(CleanerClean, DiscourseFillers) {
    expectAll({
        {"It was, like, huge.", "It was huge."},
        {"we went there, you know, yesterday", "we went there, yesterday"},
        {"So, like, yeah.", "So, yeah."},
        {"You know, it works.\nI mean, fine", "it works.\nfine"},
        {"I think you know the answer", "I think you know the answer"},
        {"do you know the way", "do you know the way"},
        {"so you know I went there", "so I went there"},
        {"so you know I", "so I"},  // the clause word ends the line
        {"You know. It was late", "You know. It was late"},  // a sentence of its own
        {"it works you know", "it works you know"},  // nothing after it
        {"and like maybe we go", "and maybe we go"},
        {"you know we should go", "we should go"},  // at the very start, no word before it
    });
}

TEST_F(CleanerClean, RepeatsAndFalseStarts) {
    expectAll({
        {"I think I think we should go", "I think we should go"},
        {"We should we should go", "We should go"},
        {"Hello. Hello. How are you", "Hello. Hello. How are you"},
        {"See you. See you. Bye", "See you. See you. Bye"},
        {"Thank you! Thank you! Bye", "Thank you! Thank you! Bye"},
        {"hello period hello period", "hello period hello period"},  // the spoken mark ends it too
        {"visit w w w dot example", "visit w w w dot example"},
        {"I want to, I want to go", "I want to, I want to go"},
        // A comma after the second copy is not part of the word.
        {"I think I think, we should go", "I think, we should go"},
        {"we saw the reco, recording today", "we saw the recording today"},
        {"I went to the sto I went to the store", "I went to the store"},
        {"I want to go to sch I want to go to school", "I want to go to school"},  // a phrase of five words
        {"see you soon see you soon", "see you soon"},  // the repeat ends the line
        // Digits said one by one repeat in numbers and codes.
        {"call five five five one two one two", "call five five five one two one two"},
        {"code 1 2 1 2 now", "code 1 2 1 2 now"},
        {"turn to 5 turn to page five", "turn to 5 turn to page five"},  // a digit is no cut-off word
        {"it is impor the important part", "it is the important part"},  // a cut-off of five letters
        // A phrase of six words said twice, and a false start that ends the line.
        {"let me check the calendar again let me check the calendar again tomorrow",
         "let me check the calendar again tomorrow"},
        {"I'll call you ba I'll call you", "I'll call you"},
        {"the rec the recording", "the recording"},
        {"b beautiful day", "beautiful day"},
        // A cut-off that is no English word goes before its completion; an English word stays.
        {"we saw the reco recording today", "we saw the recording today"},
        {"the team teamwork was good", "the team teamwork was good"},
        {"plan b is fine", "plan b is fine"},
        // A single letter after a label word, or written as a capital, is no cut-off.
        {"take vitamin d daily", "take vitamin d daily"},
        {"I spoke to J Jackson", "I spoke to J Jackson"},
        {"b beautiful", "b beautiful"},
        {"we need to buy the bre the bread", "we need to buy the bread"},
        {"it is impo the important part", "it is the important part"},
        // A whole word between a repeated word is no cut-off unless the word after starts with it.
        {"I liked the show the recording was good", "I liked the show the recording was good"},
        // Only a short cut-off of at most four letters, and not one that ends its sentence.
        {"we run kuber kubernetes now", "we run kuber kubernetes now"},
        {"We run kub. Kubernetes is next", "We run kub. Kubernetes is next"},
        // A quote or a bracket before a word is not part of it.
        {"he said \"I I think so\"", "he said \"I think so\""},
        {"(the the plan)", "(the plan)"},
        // Curly quotes are no part of the word either: the completed word still starts with the cut-off.
        {"we saw the reco the \u201Crecording\u201D today", "we saw the \u201Crecording\u201D today"},
        // A repeat that leaves two words still has its cut-off word taken out.
        {"reco recording reco recording", "recording"},
    });
}

TEST_F(CleanerClean, FalseStartKeepsTheCapitalOfTheDroppedCopy) {
    EXPECT_EQ(Disfluency::tokens("We went we went home"), "We went home");
    EXPECT_EQ(Disfluency::tokens("The rec the recording"), "The recording");
}

}  // namespace
}  // namespace wendlow
