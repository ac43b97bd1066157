#include <gtest/gtest.h>

#include "Cases.hpp"
#include "Owned.hpp"
#include "itn/sentence.hpp"

using lexnorm::testing::Case;
using lexnorm::testing::take;

namespace {

std::string sentence(const char* t) { return take(lexnorm_normalize_sentence(t)).value_or("<NULL>"); }

class SentenceSearch : public ::testing::Test {
protected:
    void SetUp() override { lexnorm_clear_rules(); }
    void TearDown() override { lexnorm_clear_rules(); }
};

}  // namespace

TEST(Pretokenize, CutsEdgeAndInnerMarks) {
    struct T {
        const char* input;
        std::vector<std::pair<std::string, std::string>> tokens;  // (separator, text)
    };
    const T cases[] = {
        {"He said \"hello,\" then left.",
         {{"", "He"}, {" ", "said"}, {" ", "\""}, {"", "hello"}, {"", ","}, {"", "\""}, {" ", "then"},
          {" ", "left"}, {"", "."}}},
        {"3.5 1,000 10:30 e.g", {{"", "3.5"}, {" ", "1,000"}, {" ", "10:30"}, {" ", "e.g"}}},
        {"don't", {{"", "don"}, {"", "'"}, {"", "t"}}},
        {"a(b)c", {{"", "a"}, {"", "("}, {"", "b"}, {"", ")"}, {"", "c"}}},
        {"?!", {{"", "?"}, {"", "!"}}},
        {"((a))", {{"", "("}, {"", "("}, {"", "a"}, {"", ")"}, {"", ")"}}},
        {"\"(five", {{"", "\""}, {"", "("}, {"", "five"}}},
        // typographic quotes are cut off a word's ends like the typewriter's, and only there
        {"\u201C5\u201D", {{"", "\u201C"}, {"", "5"}, {"", "\u201D"}}},
        {"\u20185\u2019,", {{"", "\u2018"}, {"", "5"}, {"", "\u2019"}, {"", ","}}},
        {"don\u2019t students\u2019", {{"", "don\u2019t"}, {" ", "students"}, {"", "\u2019"}}},
        {"\u201C\u201D", {{"", "\u201C"}, {"", "\u201D"}}},
        {"  \t\n", {}},
    };
    for (const auto& c : cases) {
        auto tokens = lexnorm::pretokenize(c.input);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& t : tokens) got.emplace_back(std::string(t.separator), t.text);
        EXPECT_EQ(got, c.tokens) << c.input;
    }
}

TEST_F(SentenceSearch, WorkedSentences) {
    const Case cases[] = {
        {"", ""},
        {" \t\n ", ""},
        {"  lots \t of\n\nspace  ", "lots of space"},
        {"He said \"hello,\" then left.", "He said \"hello,\" then left."},
        {"wow!great", "wow! great"},
        {"wow!amazing", "wow! amazing"},
        {"wow!Amazing", "wow! Amazing"},
        // every ASCII letter and digit after a closing mark gets its space, the last of each range too
        {"wow!Zoom", "wow! Zoom"},
        {"wow!zoom", "wow! zoom"},
        {"(5)9 times", "(5) 9 times"},
        {"(5)0 times", "(5) 0 times"},
        {"(5)0", "(5) 0"},
        {"(5)zoo", "(5) zoo"},
        {"(5)abc", "(5) abc"},
        {"1\u20132", "1\u2013 2"},
        {"don't", "don't"},
        {"he said \u201Ctwenty\u201D times", "he said \u201C20\u201D times"},
        {"it is \u2018five\u2019, don\u2019t you think", "it is \u20185\u2019, don\u2019t you think"},
        {"the doctor has twenty patients", "the doctor has 20 patients"},
        {"Doctor Jones saw twelve patients", "Dr. Jones saw 12 patients"},
        {"the doctors saw twelve patients", "the doctors saw 12 patients"},
        {"he paid for example twenty dollars", "he paid e.g. $20"},
        {"hello comma world", "hello , world"},
        {"second", "2nd"},
        {"i paid five dollars and fifty cents today", "i paid $5.50 today"},
        {"we met on the fifth of may twenty twenty", "we met on 5 may 2020"},
        {"call me at five thirty p m", "call me at 05:30 p.m."},
        {"it is three point one four", "it is 3.14"},
        {"drive sixty miles per hour", "drive 60 mph"},
        {"john dot smith at example dot com", "john.smith@example.com"},
        // Only the address's own words join; the sentence around it stays as it was said.
        {"write to john dot smith at example dot com", "write to john.smith@example.com"},
        {"send it to john dot smith at example dot com before five",
         "send it to john.smith@example.com before 5"},
        {"visit example dot com today", "visit example.com today"},
        {"take two a day", "take 2 a day"},
        {"we spent two hundred and then we left", "we spent 200 and then we left"},
        {"meet me at ten thirty", "meet me at 10:30"},
        {"meet me at twenty min to six", "meet me at 05:40"},
        {"meet me at ten mins to six", "meet me at 05:50"},
        // minutes "to" an hour with a word for the minutes carry their own sign of a time
        {"ten min to six", "05:50"},
        {"ten mins to six", "05:50"},
        {"quarter to six", "05:45"},
        {"twenty minutes to six", "05:40"},
        {"one minute to six", "05:59"},
        {"open twenty four seven", "open 24/7"},
        {"I have twenty one apples", "I have 21 apples"},
        {"the twenty first century", "the 21st century"},
        {"one two three four five", "1234 5"},
        // a number said with its scales is one number however many words it takes; digit words
        // alone are read four at a time
        {"one hundred and twenty three", "123"},
        {"five hundred and sixty seven people came", "567 people came"},
        {"three thousand four hundred and fifty six", "3456"},
        {"seven thousand eight hundred ninety", "7890"},
        {"forty five thousand six hundred seventy eight people", "45678 people"},
        {"minus four hundred and twenty one", "-421"},
        {"two hundred thousand and five", "200005"},
        {"I counted one hundred twenty three four five six", "I counted 123 456"},
        {"one and two and three and four and five", "1 and 2 and 3 and 4 and 5"},
        {"twenty and thirty and forty", "20 and 30 and 40"},
        // an "and" followed, after the next number, by a scale word joins two numbers
        {"between one hundred and two hundred", "between 100 and 200"},
        {"between One Hundred And Two Hundred", "between 100 And 200"},
        {"between one thousand and two thousand people", "between 1000 and 2000 people"},
        {"one hundred and two hundred and three", "100 and 203"},
        {"one hundred and two dogs", "102 dogs"},
        {"three and four hundred", "3 and 400"},
        // ordinals: "one second" is a length of time, "and" after a scale belongs to the ordinal
        {"give me one second", "give me 1 second"},
        {"one third of the people", "1 third of the people"},
        {"the score was twenty, first place", "the score was 20, 1st place"},
        {"a second opinion", "a 2nd opinion"},
        {"the one hundred and first time", "the 101st time"},
        // "no one" is nobody
        {"no one knows", "no one knows"},
        {"No One came", "No One came"},
        {"there is no one hundred dollar bill", "there is no $100 bill"},
        {"no one two three", "no 123"},
        {"we scored one and no one else did", "we scored 1 and no one else did"},
        // an e-mail address whose user has a dot is read whole after "me at"
        {"email me at john dot doe at example dot com", "email me at john.doe@example.com"},
        {"send it to me at jane dot smith at gmail dot com today", "send it to me at jane.smith@gmail.com today"},
        {"write to bob at example dot com at noon", "write to bob@example.com at noon"},
        {"email me at john at example dot com", "email me at john@example.com"},
        // a quarter past or to an hour, with its article, alone or after a preposition
        {"it's a quarter past two", "it's 02:15"},
        {"meet me at a quarter to nine", "meet me at 08:45"},
        {"a quarter of the cake", "a quarter of the cake"},
        // the address is looked for however far into the sentence it stands
        {"so as I was saying to you and to the others on the phone yesterday you can email me at john dot doe "
         "at example dot com",
         "so as I was saying to you and to the others on the phone yesterday you can email me at "
         "john.doe@example.com"},
        {"zero", "zero"},
        // A run of digits as long as a telephone number is written as one, "eight hundred" as 800.
        {"call five five five one two three four now", "call 555-1234 now"},
        {"my number is five five five one two three four five six seven", "my number is 555-123-4567"},
        {"call one eight hundred five five five one two one two now", "call 1 800-555-1212 now"},
        {"call me at one eight hundred five five five one two one two", "call me at 1 800-555-1212"},
        {"Call Five Five Five One Two Three Four.", "Call 555-1234."},
        // "Zero" in capitals is a digit word of the run, and a digit word after it makes it longer
        {"Call Five Five Five Zero One Two Three.", "Call 555-0123."},
        {"call five five five one two three four Zero", "call 5551 2340"},
        {"Zero point five", "0.5"},
        {"dial plus one four one five five five five two six seven one", "dial +1 415-555-2671"},
        {"call plus four four two oh seven nine four six oh nine five eight", "call +44 207-946-0958"},
        {"it is double oh seven five five one two", "it is 007-5512"},
        // a year said with "oh" ends at the digit after it
        {"in twenty oh five two people died", "in 2005 2 people died"},
        {"born in nineteen oh five", "born in 1905"},
        // "triple" and "hundred" say three digits in two words: seven digits in five or six words
        {"call triple five one two three four now", "call 555-1234 now"},
        {"dial triple five triple one two", "dial 555-1112"},
        // after "plus", nine digits at least: the code and seven
        {"call plus four four one two three four five six seven now", "call +44 123-4567 now"},
        {"call plus four four one two three four five six now", "call + 4412 3456 now"},
        // six or twelve digits are no telephone number
        {"call one two three four five six now", "call 1234 56 now"},
        {"call one two three four five six seven eight nine oh one two now", "call 1234 5678 9012 now"},
        // the whole run only: a "double" or a "hundred" just before or after it makes it longer
        {"call double five five five one two three four now", "call double 5551 234 now"},
        {"call five five five one two three four double", "call 5551 234 double"},
        {"call one two three four five six seven hundred", "call 1234 567 100"},
        {"one two three four five six seven eight", "1234 5678"},
        {"one two three four five six seven eight nine", "1234 5678 9"},
    };
    for (const auto& c : cases) EXPECT_EQ(sentence(c.input), c.expected) << c.input;
}

TEST_F(SentenceSearch, Options) {
    auto with = [](const char* t, int aviation, unsigned span, int keep) {
        return take(lexnorm_normalize_sentence_with_options(t, aviation, span, keep)).value_or("<NULL>");
    };
    EXPECT_EQ(with("second", 0, 0, 1), "second");
    EXPECT_EQ(with("second", 0, 0, 0), "2nd");
    EXPECT_EQ(with("the second time", 0, 0, 1), "the second time");
    EXPECT_EQ(with("one two three four five", 1, 0, 0), "12345");
    EXPECT_EQ(with("one two three four five", 0, 0, 0), "1234 5");
    // Aviation readings keep their digits: no telephone number there.
    EXPECT_EQ(with("five five five one two three four", 1, 0, 0), "5551234");
    EXPECT_EQ(with("in twenty twenty", 1, 0, 0), "in 2020");
    // A span limit of 1 offers every token alone.
    EXPECT_EQ(with("five dollars", 0, 1, 0), "5 dollars");
    EXPECT_EQ(with("five dollars", 0, 0, 0), "$5");
    EXPECT_EQ(with("five dollars", 0, 16, 0), "$5");
    // A number of several words is read whole whatever the span limit, with its currency.
    EXPECT_EQ(with("twenty five", 0, 1, 0), "25");
    EXPECT_EQ(with("one hundred and five dollars", 0, 2, 0), "$105");
    EXPECT_EQ(with("one hundred and five dollars", 0, 4, 0), "$105");
}

TEST_F(SentenceSearch, CustomRulesComeFirstButLongerSpansWin) {
    lexnorm_add_rule("open ai", "OpenAI");
    EXPECT_EQ(sentence("I like Open AI a lot"), "I like OpenAI a lot");
    lexnorm_add_rule("twenty", "XX");
    EXPECT_EQ(sentence("twenty"), "XX");
    // "twenty one" is a longer span that a built-in rule changes.
    EXPECT_EQ(sentence("twenty one"), "21");
}

TEST_F(SentenceSearch, OneExpression) {
    auto expr = [](const char* t) { return take(lexnorm_normalize(t)).value_or("<NULL>"); };
    const Case cases[] = {
        {"  nothing to change here  ", "nothing to change here"},
        {"five five five one two three four", "555-1234"},
        {"b two", "b2"},
        {"twenty one,", "21,"},
        {"twelve hundred thirty four", "1234"},
        {"one two three four five six", "123-456"},
        {"quarter to five", "04:45"},
        {"second", "2nd"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expr(c.input), c.expected) << c.input;
}
