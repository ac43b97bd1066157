#include "app/Text/Grammar.hpp"

#include <gtest/gtest.h>

namespace wendlow {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(GrammarQuestions, SentencesThatReadAsQuestions) {
    const Case cases[] = {
        {"Is it ready.", "Is it ready?"},
        {"Is it ready", "Is it ready?"},
        {"Is it ready?", "Is it ready?"},
        {"Really?! Yes.", "Really?! Yes."},
        {"It's ready, right.", "It's ready, right?"},
        {"I wonder if it works.", "I wonder if it works."},
        {"That is what I said.", "That is what I said."},
        {"Should you need help, call me.", "Should you need help, call me."},
        {"What's important is the date.", "What's important is the date."},
        {"Hey John, can you send it.", "Hey John, can you send it?"},
        {"John, can you send it.", "John, can you send it."},
        {"Why.", "Why."},
        {"So why", "So why?"},
        {"Do you know.", "Do you know?"},
        {"Do it now.", "Do it now."},
        {"Did it rain yesterday.", "Did it rain yesterday?"},
        {"Did you call her.", "Did you call her?"},
        {"Did it already.", "Did it already."},
        {"Any ideas.", "Any ideas?"},
        {"Any ideas are welcome.", "Any ideas are welcome."},
        {"What's he doing.", "What's he doing?"},
        {"What're you doing.", "What're you doing."},
        {"How about tomorrow.", "How about tomorrow?"},
        {"What if it fails.", "What if it fails?"},
        {"Why not.", "Why not?"},
        {"Why this matters to us.", "Why this matters to us."},
        {"What time is it.", "What time is it?"},
        {"How many people are coming.", "How many people are coming?"},
        {"What many people want is time.", "What many people want is time."},
        {"Who wants coffee.", "Who wants coffee?"},
        {"Who said that.", "Who said that?"},
        {"What time it is.", "What time it is."},
        {"How you doing.", "How you doing."},
        {"Who knows what it was.", "Who knows what it was."},
        {"Who wins is up to you.", "Who wins is up to you."},
        {"Who called was my brother.", "Who called was my brother."},
        {"Wait, is it ready.", "Wait, is it ready?"},
        {"Can you, I think, help.", "Can you, I think, help."},
        {"It costs 3.5 dollars. Is that ok", "It costs 3.5 dollars. Is that ok?"},
        {"Mr. Smith is here. Are you", "Mr. Smith is here. Are you?"},
        {"- can you send it", "- can you send it?"},
        {"Is it done.\nWe ship", "Is it done?\nWe ship"},
    };
    for (const auto& c : cases) EXPECT_EQ(Grammar::questions(c.input), c.expected) << c.input;
}

// The word that opens the sentence decides which words may follow it in a question.
TEST(GrammarQuestions, EachOpeningWordAndWhatMayFollowIt) {
    const Case cases[] = {
        {"Is Anna coming.", "Is Anna coming?"},
        {"Will you come.", "Will you come?"},
        {"May I come in.", "May I come in?"},
        {"Might we go.", "Might we go?"},
        {"May they come.", "May they come."},
        {"Do people care.", "Do people care?"},
        {"Do those work.", "Do those work?"},
        {"Do cats care.", "Do cats care."},
        {"Does it work.", "Does it work?"},
        {"Has anyone seen it.", "Has anyone seen it?"},
        {"Had Anna left.", "Had Anna left?"},
        {"Have you seen it.", "Have you seen it?"},
        {"Have fun.", "Have fun."},
        {"Am I late.", "Am I late?"},
        {"Am late.", "Am late."},
        {"Any ideas for the launch next week.", "Any ideas for the launch next week."},
        {"Any news on the launch.", "Any news on the launch?"},
        {"Any feedback appreciated.", "Any feedback appreciated."},
        {"Any ideas, let me know.", "Any ideas, let me know."},
        {"Where's the car.", "Where's the car?"},
        {"Where is the car.", "Where is the car?"},
        {"How come it failed.", "How come it failed?"},
        {"Who knows.", "Who knows?"},
        {"Who wants to come to the big party with us.", "Who wants to come to the big party with us."},
        {"Which one is it.", "Which one is it?"},
        {"How long is it.", "How long is it?"},
        // The auxiliary is looked for among the four words after the second only.
        {"How many of the old cars were sold.", "How many of the old cars were sold."},
        {"How many of the cars were sold.", "How many of the cars were sold?"},
        {"How nice it is.", "How nice it is."},
    };
    for (const auto& c : cases) EXPECT_EQ(Grammar::questions(c.input), c.expected) << c.input;
}

// Where a sentence piece ends on a comma or on the "we" of a clause, the rules still read it.
TEST(GrammarQuestions, PiecesEndingOnACommaOrAClauseSubject) {
    // A comma after the last word sets off no two-word name: "Any ideas" is read as asked.
    EXPECT_TRUE(Grammar::isQuestion("Hey Any ideas,"));
    EXPECT_TRUE(Grammar::isQuestion("Hey Anna Lee, any ideas"));  // a two-word name skipped
    // The clause after the comma ends on its "we": there is no verb after it to make it a statement.
    EXPECT_TRUE(Grammar::isQuestion("Can you help, so we"));
    EXPECT_FALSE(Grammar::isQuestion("Can you help, so we think"));
}

TEST(GrammarQuestions, NoPunctuationStyleSkipsTheQuestionPass) {
    Style s;
    s.punctuation = Style::Punctuation::none;
    EXPECT_EQ(Grammar::apply("Is it ready.", s), "Is it ready.");
    EXPECT_TRUE(Grammar::isAbbreviation("see e.g"));
    EXPECT_TRUE(Grammar::isAbbreviation("in the u.s"));
    EXPECT_FALSE(Grammar::isAbbreviation(""));
}

TEST(GrammarHyphens, CompoundAndUnitModifiers) {
    const Case cases[] = {
        {"a state of the art system", "a state-of-the-art system"},
        {"it is state of the art", "it is state of the art"},
        {"in real time", "in real time"},
        {"a real time update", "a real-time update"},
        {"the follow up meeting", "the follow-up meeting"},
        {"a follow up", "a follow-up"},
        {"we follow up tomorrow", "we follow up tomorrow"},
        {"a one time fee", "a one-time fee"},
        {"one time only", "one time only"},
        {"a long term plan is good", "a long-term plan is good"},
        {"we need long term plans", "we need long-term plans"},  // no determiner needed but for "one time"
        {"we pay one time fees", "we pay one time fees"},
        {"open source is great", "open source is great"},
        {"my co founder", "my co-founder"},
        {"the wi fi works", "the Wi-Fi works"},
        {"a one on one meeting", "a one-on-one meeting"},
        {"a 10 minute walk", "a 10-minute walk"},
        {"ten minute drive", "ten-minute drive"},
        {"one year ago", "one year ago"},
        {"one step at a time", "one step at a time"},
        {"five years ago", "five years ago"},
        {"a T shirt", "a T-shirt"},
    };
    for (const auto& c : cases) EXPECT_EQ(Grammar::hyphens(c.input), c.expected) << c.input;
}

TEST(GrammarHyphens, ACompoundNeverEndsInsideAWord) {
    const Case cases[] = {
        {"a real timer app", "a real timer app"},
        {"the check inbox", "the check inbox"},
        {"the sign into page", "the sign into page"},
        {"a built input", "a built input"},
    };
    for (const auto& c : cases) EXPECT_EQ(Grammar::hyphens(c.input), c.expected) << c.input;
}

TEST(GrammarCapitals, PronounListItemsAndSentenceStarts) {
    const Case cases[] = {
        {"i think i'm right", "I think I'm right"},
        {"i.e. this", "i.e. this"},
        {"it works. then it fails", "it works. Then it fails"},
        {"e.g. this one. and more", "e.g. this one. And more"},
        {"mr. smith. he came", "mr. smith. He came"},
        {"ok? sure! yes. no", "ok? Sure! Yes. No"},
        {"- buy milk\n- eggs", "- Buy milk\n- Eggs"},
        {"1. first\n2. second", "1. First\n2. Second"},
    };
    for (const auto& c : cases) EXPECT_EQ(Grammar::capitals(c.input), c.expected) << c.input;
    Style lower;
    lower.casing = Style::Casing::lowercase;
    EXPECT_EQ(Grammar::apply("i think", lower), "i think");
    lower.casing = Style::Casing::asSpoken;
    EXPECT_EQ(Grammar::apply("i think", lower), "i think");
}

}  // namespace
}  // namespace wendlow
