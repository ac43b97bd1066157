// The sentence search asks a parser only for spans it has a chance on: a parser with no
// chance must be one that would have answered nothing, or a sentence would change.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Owned.hpp"
#include "itn/en/cardinal.hpp"
#include "itn/en/date_time.hpp"
#include "itn/en/electronic.hpp"
#include "itn/en/money_measure.hpp"
#include "itn/en/whitelist.hpp"
#include "itn/sentence.hpp"
#include "itn/span_chances.hpp"
#include "lexnorm.h"

namespace {

using lexnorm::itn::Chances;
using lexnorm::itn::SpanChances;
namespace en = lexnorm::itn::en;

using Parser = std::function<std::optional<std::string>(std::string_view)>;

struct Named {
    const char* name;
    bool Chances::*chance;
    Parser parse;
};

const std::vector<Named>& parsers() {
    static const std::vector<Named> all{
        {"whitelist", &Chances::whitelist, en::whitelist::parse},
        {"punctuation", &Chances::punctuation, en::punctuation::parse},
        {"money", &Chances::money, en::money::parse},
        {"measure", &Chances::measure, en::measure::parse},
        {"date", &Chances::date, en::date::parse},
        {"time", &Chances::time, en::time::parse},
        {"electronic", &Chances::electronic, en::electronic::parse},
        {"decimal", &Chances::decimal, en::decimal::parse},
        {"ordinal", &Chances::ordinal, en::ordinal::parse},
        {"cardinal", &Chances::cardinal,
         [](std::string_view s) { return en::cardinal::parse_with_reading(s, en::cardinal::words_to_number); }},
    };
    return all;
}

// Checks every span of up to `window` tokens of the sentence; returns the spans a parser
// answered for although it had no chance, and counts the answers that had one.
std::vector<std::string> missedAnswers(const std::string& sentence, int& answered, std::size_t window = 16) {
    std::vector<std::string> missed;
    const auto tokens = lexnorm::pretokenize(sentence);
    const SpanChances chances(tokens);
    for (std::size_t h = 0; h < tokens.size(); ++h) {
        for (std::size_t e = h + 1; e <= std::min(tokens.size(), h + window); ++e) {
            std::string span = tokens[h].text;
            std::size_t words = 1;
            for (std::size_t k = h + 1; k < e; ++k) {
                if (!tokens[k].separator.empty()) ++words;
                span += std::string(tokens[k].separator) + tokens[k].text;
            }
            const Chances c = chances.of(h, e, words);
            for (const auto& p : parsers()) {
                const bool limited = (p.chance == &Chances::whitelist && words < 2) ||
                                     (p.chance == &Chances::cardinal && words > 4);
                if (limited) continue;
                const auto r = p.parse(span);
                if (!r) continue;
                if (c.*p.chance) ++answered;
                else missed.push_back(std::string(p.name) + ": \"" + span + "\" -> \"" + *r + "\"");
            }
        }
    }
    return missed;
}

// Sentences that each parser answers for, in several letter cases and with marks about.
const char* const kSentences[] = {
    "meet me at ten thirty and bring twenty five dollars and fifty cents question mark",
    "take two a day for the next five days comma then stop period",
    "we spent two hundred and then we left at quarter past nine.",
    "he was born in nineteen eighty four and moved to example dot com in twenty twenty.",
    "send it to john dot smith at example dot com before five.",
    "the doctors saw twelve patients and Doctor Jones saw three hundred and five.",
    "at this point two people left and at that point three more came.",
    "open twenty four seven comma she misses two trains a week.",
    "It costs Five Million Dollars, or three point five billion yuan, or ten thousand won!",
    "the fifth of May nineteen ninety, the first quarter of twenty twenty one, the sixties",
    "three hundred b c; forty four a d; the nineteen eighties and twenties",
    "ten to five p m, half past two in the afternoon, seven o'clock, noon at nine fifteen G M T",
    "by eleven oh five EST until twelve forty am around four pm till one",
    "h t t p s colon slash slash example dot org slash docs and w w w dot site dot com",
    "it is minus four point two five degrees celsius and sixty miles per hour",
    "five kilometers per hour, two square meters, three cubic feet, forty percent, c c",
    "the twenty first and the one hundredth and the billionth time, a hundred and one",
    "four oh four, oh seven, zero, Twelve, negative nine, a thousand and two",
    "for example s and p five hundred and seven eleven and cat five e and r t x",
    "mister Smith and misses Jones met saint Paul; l g a eleven fifty",
    "exclamation point, open parenthesis, back slash, at sign, double quote",
    "point five, one point oh, six point two million, two thousand and five",
    "January fifth, March the third, December twenty fifth twenty twenty four",
    "quarter to ten, twenty minutes to six, a quarter past four a m",
    "it's a quarter past two, meet me at a quarter to nine or by a quarter of ten",
    "(twenty) \"five dollars\" [ten kilograms] {third} ten-thirty 5 dollars",
    "it came to five dollars fifty and then two dollars and one cent",
    "ONE HUNDRED DOLLARS AND TWO CENTS AT NINE THIRTY P M DOT COM",
    "\u2038at ten\u2039thirty \u2038and five\u2039second \u00A7 two \u2013 three",
    "\u212Ailometers five \u0130stanbul twenty \u03A3\u039F\u03A3 first",
};

}  // namespace

TEST(SpanChances, NoParserAnswersForASpanWithoutAChance) {
    int answered = 0;
    for (const char* s : kSentences) {
        const auto missed = missedAnswers(s, answered);
        EXPECT_TRUE(missed.empty()) << s << "\n" << ::testing::PrintToString(missed);
    }
    // The sentences reach every parser, so the check above is not vacuous.
    EXPECT_GT(answered, 200);
}

TEST(SpanChances, NoParserAnswersForARandomSpanWithoutAChance) {
    // Words each parser reads, mixed with ordinary words and marks, in random order.
    const std::vector<std::string> vocabulary{
        "the",     "a",        "and",     "at",       "to",       "by",       "of",      "per",     "square",
        "cubic",   "point",    "dot",     "oh",       "o",        "zero",     "one",     "two",     "three",
        "five",    "nine",     "ten",     "eleven",   "twelve",   "fifteen",  "nineteen", "twenty", "thirty",
        "fifty",   "hundred",  "thousand", "million", "billion",  "first",    "second",  "third",   "fifth",
        "twentieth", "hundredth", "dollars", "dollar", "cents",   "cent",     "yen",     "won",     "yuan",
        "miles",   "hour",     "hours",   "meters",   "kilograms", "percent", "c",       "degrees", "celsius",
        "quarter", "half",     "past",    "am",       "p",        "m",        "pm",      "o'clock", "morning",
        "est",     "g",        "t",       "january",  "may",      "march",    "bc",      "ad",      "sixties",
        "twenties", "h",       "w",       "https",    "colon",    "slash",    "com",     "example", "john",
        "doctor",  "Doctor",   "mister",  "Smith",    "for",      "minus",    "negative", "comma",  "period",
        "question", "mark",    "Five",    "TWENTY",   "Dollars",  "PM",       ",",       ".",       "?",
        "thousandfive", "fourth", "quarter", "of",    "past",     "till",     "around",  "ten",     "four",
        "fivemillion", "twentythousand", "trillion", "point", "point", "nineteen", "eighty", "oh",  "seven",
        "minutes",  "min",      "to",      "to",       "six",      "twenty",   "at",      "by",      "mins",
        "(",       ")",        "\u2038",  "\u2039",   "meet",     "today",    "people",  "latest",  "won't"};
    std::mt19937 random(57);
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> length(1, 9);
    std::bernoulli_distribution glued(0.15);
    int answered = 0;
    for (int k = 0; k < 700; ++k) {
        std::string sentence;
        const int n = length(random);
        for (int w = 0; w < n; ++w) {
            if (w && !glued(random)) sentence += ' ';
            sentence += vocabulary[pick(random)];
        }
        const auto missed = missedAnswers(sentence, answered, 9);
        ASSERT_TRUE(missed.empty()) << sentence << "\n" << ::testing::PrintToString(missed);
    }
    EXPECT_GT(answered, 1000);
}

TEST(SpanChances, WordsOutsideTheTablesGiveNoChance) {
    const char* const sentence = "we went to the store yesterday";
    const auto tokens = lexnorm::pretokenize("we went store yesterday");
    const SpanChances chances(tokens);
    const Chances c = chances.of(0, tokens.size(), tokens.size());
    EXPECT_FALSE(c.whitelist || c.money || c.measure || c.date || c.time || c.electronic || c.decimal ||
                 c.ordinal || c.cardinal)
        << sentence;
    // A text whose lower case needs the full mapping may hold any word.
    EXPECT_EQ(SpanChances::classes("\u212Ailometers"), ~0u);
    EXPECT_NE(SpanChances::classes("\u2038five"), ~0u);
}

TEST(SpanChances, CustomRulesAreStillReadInEverySpan) {
    lexnorm_clear_rules();
    lexnorm_add_rule("we went store", "WWS");
    EXPECT_EQ(lexnorm::testing::take(lexnorm_normalize_sentence("so we went store yesterday")).value_or(""),
              "so WWS yesterday");
    lexnorm_clear_rules();
    EXPECT_EQ(lexnorm::testing::take(lexnorm_normalize_sentence("so we went store yesterday")).value_or(""),
              "so we went store yesterday");
}
