#include "tn/Sentence.hpp"
#include "tn/Tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace lexnorm::tn;

namespace {

std::string sentence(std::string_view s, std::uint32_t limit = 16) { return tn_normalize_sentence_with_max_span(s, limit); }

}  // namespace

TEST(TnTokens, CutsEdgeAndInnerMarks) {
    const auto tokens = pretokenize("He said \"hello,\" then left.");
    const std::pair<const char*, const char*> want[] = {
        {"He", ""}, {"said", " "}, {"\"", " "}, {"hello", ""}, {",", ""}, {"\"", ""},
        {"then", " "}, {"left", " "}, {".", ""},
    };
    ASSERT_EQ(tokens.size(), std::size(want));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].text, want[i].first) << i;
        EXPECT_EQ(tokens[i].separator, want[i].second) << i;
    }
    const auto inner = pretokenize("a(b)c don't 3.5 ...");
    std::vector<std::string> texts;
    for (const auto& t : inner) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "(", "b", ")", "c", "don", "'", "t", "3.5", ".", ".", "."}));
}

TEST(TnTokens, JoiningSpacesAfterClosingMarks) {
    std::string out = "wow!";
    push_detokenized(out, "", "great");
    EXPECT_EQ(out, "wow! great");
    out = "(5)";
    push_detokenized(out, "", "abc");
    EXPECT_EQ(out, "(5) abc");
    out = "1\u2013";
    push_detokenized(out, "", "2");
    EXPECT_EQ(out, "1\u2013 2");
    out = "a";
    push_detokenized(out, "", ",");
    EXPECT_EQ(out, "a,");
}

TEST(TnSentence, PlainWordsComeBackUnchanged) {
    const char* plain[] = {
        "The quick brown fox jumps over the lazy dog.",
        "We did it, and then we went home.",
        "Hello mix, I am here and I will be there soon!",
        "She said \"hello,\" then left.",
        "Don't stop; keep going (please) until it's done?",
        "Is this civil, or is it a mild disaster?",
        "Come with me to the market in the morning.",
        "I had a dream about a vivid lamp and a dim idea.",
        "Please come in.",
        "The part I liked most was the class civil rights lesson, part ill advised.",
    };
    for (const char* s : plain) EXPECT_EQ(sentence(s), s);
}

TEST(TnSentence, WhiteSpaceAndEmptyInput) {
    EXPECT_EQ(sentence(""), "");
    EXPECT_EQ(sentence(" \t\n "), "");
    EXPECT_EQ(sentence("  hello\t\tbig \n world  "), "hello big world");
    // every one of U+0009 to U+000D parts words
    EXPECT_EQ(sentence("I\rhave\v3\fcats"), "I have three cats");
    EXPECT_EQ(sentence("wow!great"), "wow! great");
    // every white-space character beyond ASCII parts words and is trimmed; others are kept
    for (const char* white : {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A", "\u2028", "\u2029",
                              "\u202F", "\u205F", "\u3000"}) {
        const std::string w(white);
        EXPECT_EQ(sentence(w + "I" + w + "have" + w + w + "3" + w), "I have three") << w;
        EXPECT_EQ(tn_normalize(w + "5" + w), "five") << w;
    }
    for (const char* other : {"\u200B", "\u1FFF", "\u200C", "\u0084", "\u00A1", "\u3001"}) {
        const std::string o(other);
        EXPECT_EQ(sentence("I" + o + "have"), "I" + o + "have") << o;
        EXPECT_EQ(tn_normalize(o + "5"), o + "5") << o;
    }
    EXPECT_EQ(sentence("say ``hi'' now"), "say \"hi'' now");
    EXPECT_EQ(tn_normalize("say ``hi''"), "say ``hi''");
}

TEST(TnSentence, MixedSentences) {
    const std::pair<const char*, const char*> cases[] = {
        {"I paid $5.25 for 3 apples.", "I paid five dollars twenty five cents for three apples."},
        {"The meeting is on January 5, 2024 at 9:05 am.",
         "The meeting is on january fifth, twenty twenty four at nine oh five AM."},
        {"Call 555-123-4567 or write to john.smith@example.com today!",
         "Call five five five, one two three, four five six seven or write to john dot smith at example dot com today!"},
        {"He lives at 123 Main St, Springfield, IL 62701.",
         "He lives at one twenty three Main Street, Springfield, Illinois six two seven zero one."},
        {"Read Chapter IV before the 2nd test.", "Read Chapter four before the second test."},
        {"It weighs 2.5 kg and costs \u20AC3.", "It weighs two point five kilograms and costs three euros."},
        {"Visit https://example.com/docs for more.",
         "Visit HTTPS colon slash slash example dot com slash docs for more."},
        {"The B-52 flew in the 1990s.", "The B-fifty two flew in the nineteen nineties."},
        {"Dr. Smith saw 12,345 patients.", "doctor Smith saw twelve thousand three hundred and forty five patients."},
        {"Mix 1/2 cup with 3/4 cup.", "Mix one half cup with three quarters cup."},
        {"Henry VIII ruled from 1509-1547.", "Henry eighth ruled from fifteen oh nine to fifteen forty seven."},
        {"Temperatures hit 50% of 40 \u00B0C.", "Temperatures hit fifty percent of forty degrees Celsius."},
        {"Use an mp3 player at 10:30 EST.", "Use an mp three player at ten thirty EST."},
        {"Add 1/2-3 cups of flour, then -1/2 tsp.", "Add one half - three cups of flour, then minus one half tsp."},
        {"Pages 10\u201320 cover 2010\u20132015.", "Pages ten - twenty cover twenty ten to twenty fifteen."},
        {"Set it to -5-10 or 1/2-1 kg.", "Set it to minus five - ten or one half to one kilogram."},
        {"Open 5-7pm on the 1st-3rd of the '1990s' and '80s.",
         "Open five to seven PM on the first - third of the 'nineteen nineties' and eighties."},
        {"It fell to \u22125\u00B0C, then \u22122.5; a \u2212 b.",
         "It fell to minus five degrees Celsius, then minus two point five; a \u2212 b."},
    };
    for (const auto& [written, spoken] : cases) EXPECT_EQ(sentence(written), spoken) << written;
}

TEST(TnSentence, SpanLimitOneOffersTokensAlone) {
    EXPECT_EQ(sentence("It is 5 km away", 16), "It is five kilometers away");
    EXPECT_EQ(sentence("It is 5 km away", 1), "It is five km away");
    EXPECT_EQ(sentence("It is 5 km away", 0), "It is five km away");
    // a span of three tokens needs a window of three
    EXPECT_EQ(sentence("at 123 Main St now", 3), "at one twenty three Main Street now");
    EXPECT_NE(sentence("at 123 Main St now", 2), "at one twenty three Main Street now");
    EXPECT_EQ(sentence("at 123 Main St", 4), "at one twenty three Main Street");
}

TEST(TnSentence, LongestChangedSpanWins) {
    // The money parser claims "$5-$10" through the range reading as one span.
    EXPECT_EQ(sentence("from $5-$10 only"), "from five dollars to ten dollars only");
    EXPECT_EQ(sentence("2+2=4"), "two plus two equals four");
}

TEST(TnSentence, ParseSpanScoresAndOrder) {
    const auto money = tn_parse_span("$5");
    ASSERT_TRUE(money);
    EXPECT_EQ(money->score, 95);
    EXPECT_EQ(money->text, "five dollars");
    const auto word = tn_parse_span("Room#");
    ASSERT_TRUE(word);
    EXPECT_EQ(word->score, 60);
    const auto serial = tn_parse_span("B-52");
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->score, 65);
    // one span for each parser of the chain, in the chain's order
    const std::pair<const char*, int> scores[] = {
        {"Dr.", 100}, {"2+2=4", 96}, {"Chapter IV", 94}, {"$5", 95}, {"5 kg", 90}, {"123 Main St", 89},
        {"January 5", 88}, {"3:30 PM", 85}, {"3/4", 81}, {"a@b.com", 82}, {"5-10", 79}, {"555-123-4567", 78},
        {"5th", 75}, {"1.5", 73}, {"12", 70}, {"B-52", 65}, {"Room#", 60},
    };
    for (const auto& [text, score] : scores) {
        const auto answer = tn_parse_span(text);
        ASSERT_TRUE(answer) << text;
        EXPECT_EQ(answer->score, score) << text;
    }
    EXPECT_FALSE(tn_parse_span(""));
    EXPECT_FALSE(tn_parse_span("hello"));
}

TEST(TnExpression, OneExpression) {
    const std::pair<const char*, const char*> cases[] = {
        {"  $5.25 ", "five dollars twenty five cents"}, {"January 5, 2024", "january fifth, twenty twenty four"},
        {"12:30", "twelve thirty"}, {"5 km", "five kilometers"}, {"1234", "twelve thirty four"},
        {"12345", "one two three four five"},
        {"123 Main St", "123 Main St"},  // street addresses are read only inside sentences
        {"555-1234", "five five five, one two three four"}, {"100-1000", "one hundred - one thousand"},
        {"B-52", "B-52"}, {"mp3", "mp3"}, {"  hello world ", "hello world"}, {"", ""}, {"\v5\r", "five"}, {"\u00A0\r5\r\u00A0", "five"}, {"in.", "inches"},
        // the minus sign U+2212 before a number is read as a minus; elsewhere it stays
        {"\u22125", "minus five"}, {"\u2212.5", "minus point five"}, {"5\u22123=2", "five minus three equals two"},
        {"\u22121/2", "minus one half"}, {"\u2212", "\u2212"}, {"x\u2212", "x\u2212"}, {"a \u2212 b", "a \u2212 b"},
        {"\u2212\u22125", "\u2212-5"},
    };
    for (const auto& [written, spoken] : cases) EXPECT_EQ(tn_normalize(written), spoken) << written;
}

TEST(TnSentence, PunctuationAroundASpanIsKept) {
    const std::pair<const char*, const char*> cases[] = {
        {"It costs $3.", "It costs three dollars."},
        {"It costs $1,000.", "It costs one thousand dollars."},
        {"Call 555-123-4567.", "Call five five five, one two three, four five six seven."},
        {"Call 555-1234.", "Call five five five, one two three four."},
        {"Call 555-0100.", "Call five five five, zero one zero zero."},
        {"Call 555-1234, or 555-1200 or 200-1500 people", "Call five five five, one two three four, or five hundred and fifty five - one thousand two hundred or two hundred - one thousand five hundred people"},
        {"Call me (555-123-4567) soon", "Call me (five five five, one two three, four five six seven) soon"},
        {"Call (555) 123-4567 now", "Call five five five, one two three, four five six seven now"},
        {"We met on January 5, 2024.", "We met on january fifth, twenty twenty four."},
        {"We met on 5 May.", "We met on the fifth of may."},
        {"On the 5th January, we met.", "On the fifth of january, we met."},
        {"Hi, January 5 works", "Hi, january fifth works"},
        {"It ended. U.S. policy changed.", "It ended. US policy changed."},
        // the last dot of an abbreviation that ends the sentence is its full stop as well
        {"I live in the U.K.", "I live in the UK."},
        {"She lives on Main Ave.", "She lives on Main avenue."},
        {"I leave at 5 p.m.", "I leave at five PM."},
        {"Apples, pears, etc.", "Apples, pears, et cetera."},
        {"U.K.", "UK."},
        {"the U.S.A.!", "the USA!"},
        {"(see the U.S.A.)", "(see the USA.)"},
        {"[see the U.S.A.]", "[see the USA.]"},
        {"{see the U.S.A.}", "{see the USA.}"},
        {"He said \"I live in the U.K.\"", "He said \"I live in the UK.\""},
        {"He said \u201CI live in the U.K.\u201D", "He said \u201CI live in the UK.\u201D"},
        {"He said \u2018I live in the U.K.\u2019", "He said \u2018I live in the UK.\u2019"},
        {"\"U.K.\" is short", "\"UK\" is short"},
        {"(U.K.) is short", "(UK) is short"},
        // a full stop after the last initial's one is the sentence's
        {"I live in the U.K.. Really", "I live in the UK. Really"},
        {"I live in the U.K..", "I live in the UK."},
        {"the U.S.A.. Then", "the USA. Then"},
        // hyphenated words with an ordinal or a fraction
        {"a 2nd-hand car with a 1/2-inch pipe", "a second-hand car with a one half-inch pipe"},
        {"Walk 5 km from 123 Main St.", "Walk five kilometers from one twenty three Main Street."},
        {"They ruled 1509-1547.", "They ruled fifteen oh nine to fifteen forty seven."},
        {"The pipe is 5 in.", "The pipe is five inches."},
        // typographic quotes hold a number like typewriter quotes do
        {"He said \u201C5\u201D times.", "He said \u201Cfive\u201D times."},
        {"He said \"5\" times.", "He said \"five\" times."},
        {"It was \u2018$3\u2019, wasn\u2019t it?", "It was \u2018three dollars\u2019, wasn\u2019t it?"},
        {"The students\u2019 5 books", "The students\u2019 five books"},
        // a comma next to a number or an amount is the sentence's
        {"We had 2, 3, and 4 apples.", "We had two, three, and four apples."},
        {"It was 1,000, then more", "It was one thousand, then more"},
        {"It cost $5, then $1,000, then", "It cost five dollars, then one thousand dollars, then"},
        {"See pages 3-5, then", "See pages three - five, then"},
        {"From 1990-2000, then", "From nineteen ninety to two thousand, then"},
        {"A list ,5 and", "A list ,five and"},
    };
    for (const auto& [written, spoken] : cases) EXPECT_EQ(sentence(written), spoken) << written;
}
