#include "app/Text/Numbers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "speech/ITN/TextNormalizer.hpp"

namespace Numbers = wendlow::Numbers;

namespace {

struct Case {
    const char* input;
    const char* expected;
};

const std::string kGlue = "\u2039";

class NumbersTest : public ::testing::Test {
protected:
    void SetUp() override { ostrel::TextNormalizer::shared().clearRules(); }
};

}  // namespace

TEST_F(NumbersTest, DictatedLines) {
    const Case cases[] = {
        {"see you on the 2nd", "see you on the second"},
        {"1st, we start", "First, we start"},
        {" 1st, we start", " First, we start"},  // blanks before it still open the line
        {"  1st, we start", "  First, we start"},
        {"the 3rd of March", "the 3rd of March"},
        {"3rd March", "3rd March"},
        {"March 3rd", "March 3rd"},
        {"the 4th time", "the fourth time"},
        {"the 21st", "the 21st"},
        {"I have twenty one apples", "I have 21 apples"},
        // A run of four or more digit words reaches the normaliser as one piece of digits,
        // but seven, ten or eleven of them as words, which it reads as a telephone number.
        {"my pin is one two three four", "my pin is 1234"},
        {"call five five five one two one two", "call 555-1212"},
        {"three and four", "three and four"},
        {"two hundred and five people", "205 people"},
        {"it costs five dollars and fifty cents", "it costs $5.50"},
        {"wait one second", "wait one second"},
        {"give me a second", "give me a second"},
        {"it took twenty five percent", "it took 25%"},
        {"I have three cats", "I have three cats"},
        {"meet me at five thirty p m", "meet me at 5:30 pm"},
        {"i think so. i agree with one thing", "I think so. I agree with one thing"},
        // The article keeps off the number, so "a" is not read as one.
        {"we need a ten minute break", "we need a 10 minute break"},
        {"one two", "one two"},
        {"nothing numeric here", "nothing numeric here"},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::apply(c.input), c.expected) << c.input;
}

// A spoken sentence or clause mark becomes the mark with or without a number word in the
// line, and sits against the word before it; a mark named as a thing stays a word.
TEST_F(NumbersTest, SpokenMarks) {
    const Case cases[] = {
        {"is it ready question mark", "is it ready?"},
        {"dear sam comma", "dear sam,"},
        {"three things comma eggs comma milk", "three things, eggs, milk"},
        {"twenty five dollars and fifty cents question mark", "$25.50?"},
        {"call me period", "call me."},
        {"the period of time", "the period of time"},
        {"put a comma here", "put a comma here"},
        {"a dash of salt", "a dash of salt"},
        {"see open parenthesis below close parenthesis", "see (below)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::apply(c.input), c.expected) << c.input;
}

// "a" and "and" next to a number stay; number words that are separate numbers are not
// summed; a time of day after "at" reads as a time.
TEST_F(NumbersTest, NoWordIsLostAndNoNumbersAreSummed) {
    const Case cases[] = {
        {"take two a day for the next five days", "take two a day for the next five days"},
        {"we spent two hundred and then we left", "we spent 200 and then we left"},
        {"he was born in nineteen eighty four and moved", "he was born in 1984 and moved"},
        {"we have a hundred and five guests", "we have 105 guests"},
        {"meet me at ten thirty", "meet me at 10:30"},
        {"open twenty four seven", "open 24/7"},
        {"oh one more thing", "oh one more thing"},
        {"at this point two people left", "at this point two people left"},
        {"it is one point five", "it is 1.5"},
        {"from nine to ten", "from nine to 10"},  // a range, never nine minutes to ten
        {"at ten to five", "at 4:50"},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::apply(c.input), c.expected) << c.input;
}

TEST_F(NumbersTest, LineBreaksAreKept) {
    const std::string text = "twenty one\n\nfive dollars\n";
    const std::string out = Numbers::apply(text);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
    EXPECT_EQ(out, "21\n\n$5\n");
}

TEST_F(NumbersTest, ContainsNumberWord) {
    EXPECT_TRUE(Numbers::containsNumberWord("Twenty-five"));
    EXPECT_TRUE(Numbers::containsNumberWord("a quarter past"));
    EXPECT_FALSE(Numbers::containsNumberWord("someone"));
    EXPECT_FALSE(Numbers::containsNumberWord(""));
}

TEST_F(NumbersTest, JoinDigitRuns) {
    const Case cases[] = {
        {"five five five one two one two", "five five five one two one two"},
        {"one two three four five six", "123456"},
        {"one two three four five six seven eight", "12345678"},
        {"five five five one two three four five six seven.", "five five five one two three four five six seven."},
        {"two oh one", "two oh one"},
        {"one, two three four five", "one, 2345"},
        {"one two three four,", "1234,"},
        {"one two", "one\u2039two"},
        // two or three digit words are kept together after any word but a tens word
        {"call one two", "call one\u2039two"}, {"room four seven", "room four\u2039seven"},
        {"call twenty four seven", "call twenty four seven"},
        {"say  one two three four  now", "say  1234  now"},
        {"(one two three four", "(one two\u2039three\u2039four"},
        // Nine digit words are one number; eleven are a telephone number with its country code.
        {"one two three four five six seven eight nine", "123456789"},
        {"one eight zero zero five five five one two one two", "one eight zero zero five five five one two one two"},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::joinDigitRuns(c.input), c.expected) << c.input;
}

TEST_F(NumbersTest, RestoreOrdinalsAndSmallNumbers) {
    EXPECT_EQ(Numbers::restoreOrdinals("the 4th time. 2nd try"), "the fourth time. Second try");
    EXPECT_EQ(Numbers::restoreOrdinals("on Jan 5th"), "on Jan 5th");
    EXPECT_EQ(Numbers::restoreSmallNumbers("I have 3 cats"), "I have three cats");
    EXPECT_EQ(Numbers::restoreSmallNumbers("3 cats, 3%, 3:15, 3.5, $3, March 3, 3 pm"),
              "three cats, 3%, 3:15, 3.5, $3, March 3, 3 pm");
    EXPECT_EQ(Numbers::restoreSmallNumbers("10 cats and 0 dogs"), "10 cats and zero dogs");
    // A digit before a written unit keeps its digit: "two mi" reads as neither form.
    EXPECT_EQ(Numbers::restoreSmallNumbers("2 mi, 5 kg, 3 ft, 4 \u00B0C, 2 h, 2 min"), "2 mi, 5 kg, 3 ft, 4 \u00B0C, 2 h, 2 min");
    EXPECT_EQ(Numbers::restoreSmallNumbers("2 miners and 5 kgs"), "two miners and five kgs");
}

TEST_F(NumbersTest, TidyingAfterNormalising) {
    const Case cases[] = {
        // "1 h" becomes "1 hours", then "1 hour", and a lone 1 before "hour" reads as a word.
        {"one hour", "one hour"},
        {"two hours", "2 hours"},
        {"two min", "2 minutes"},
        {"twenty five percent", "25%"},
        {"five x zoom", "5x zoom"},
        {"nine thirty a m", "9:30 am"},
        {"at seven p m", "at 7:00 pm"},
    };
    for (const auto& c : cases) EXPECT_EQ(Numbers::apply(c.input), c.expected) << c.input;
}

TEST_F(NumbersTest, StrayMarksInTheInputAreRemoved) {
    EXPECT_EQ(Numbers::apply("twenty\u2038 one\u2039two"), "twenty one two");
}
