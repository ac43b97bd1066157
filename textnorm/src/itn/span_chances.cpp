#include "itn/span_chances.hpp"

#include <array>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"
#include "itn/en/money_measure.hpp"
#include "itn/en/whitelist.hpp"

namespace lexnorm::itn {

namespace {

// Classes of one token. Every parser reads the lower-cased span; a word a parser looks for
// is made of letters only, so within a sentence it is always one whole token.
enum : std::uint32_t {
    OPENS_PHRASE = 1u << 0,   // the first word of a whitelist phrase
    MONEY_WORD = 1u << 1,     // holds "dollar", "cent", "won", "yen" or "yuan"
    UNIT_END = 1u << 2,       // the last word of a spoken unit ("hours", "kilometers", "c")
    MEASURE_MARK = 1u << 3,   // "per", "square", "cubic"
    DATE_START = 1u << 4,     // a month or "the"
    DATE_END = 1u << 5,       // an era ("bc", "d") or a word ending with a decade
    TIME_END = 1u << 6,       // a time zone, a period of the day, "oclock", "clock"
    TIME_TO = 1u << 7,        // "to"
    HOUR = 1u << 8,           // an hour word, "one" ... "twelve"
    PREPOSITION = 1u << 9,    // a word that may stand before a time ("at", "by", ...)
    DOT = 1u << 10,           // "dot"
    ADDRESS_START = 1u << 11, // the first word of a spoken scheme or "w w w"
    POINT = 1u << 12,         // "point"
    SCALE_END = 1u << 13,     // ends with "thousand", "million", "billion", "trillion"
    ORDINAL_WORD = 1u << 14,  // "first" ... "billionth"
    CARDINAL_WORD = 1u << 15, // a number word, "a", "and", "minus", "negative"
    QUARTER_HALF = 1u << 16,  // "quarter", "half"
    QUARTER_ORDINAL = 1u << 17, // "first" ... "fourth", before "quarter of"
    THOUSAND_HEAD = 1u << 18, // "one", "two", before "thousand"
    QUARTER = 1u << 19,       // "quarter"
    THOUSAND = 1u << 20,      // starts with "thousand" (the year reads on from there)
    YEAR_START = 1u << 21,    // "eleven" ... "nineteen", "twenty": the first word of a year
    MINUTES = 1u << 22,       // "min", "mins", "minute", "minutes"
    SCALE = 1u << 23,         // "hundred", "thousand", "million", ...: a number said in its parts
    ARTICLE = 1u << 24,       // "a", before "quarter" in a time
    FRACTION = 1u << 25,      // "half", "quarter", "quarters": the end of "two and a half"
    ANY_CLASS = ~0u,          // a token whose lower case needs the full mapping: anything
};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view w) {
    return std::find(set.begin(), set.end(), w) != set.end();
}

template <std::size_t N>
bool ends_with_one_of(const std::array<std::string_view, N>& set, std::string_view w) {
    for (auto s : set)
        if (w.ends_with(s)) return true;
    return false;
}

template <std::size_t N>
bool contains_one_of(const std::array<std::string_view, N>& set, std::string_view w) {
    for (auto s : set)
        if (w.find(s) != std::string_view::npos) return true;
    return false;
}

// The last words of the spoken units the measure parser reads at the end of a span.
bool is_unit_end(std::string_view w) {
    static const std::vector<std::string> ends = [] {
        std::vector<std::string> out;
        for (const auto& [spoken, symbol] : en::measure::get_unit_mappings()) {
            const std::string_view s = text::trim(spoken);
            out.emplace_back(s.substr(s.rfind(' ') == std::string_view::npos ? 0 : s.rfind(' ') + 1));
        }
        return out;
    }();
    return std::find(ends.begin(), ends.end(), w) != ends.end();
}

constexpr std::array<std::string_view, 5> MONEY_PARTS{"dollar", "cent", "won", "yen", "yuan"};
constexpr std::array<std::string_view, 3> MEASURE_MARKS{"per", "square", "cubic"};
constexpr std::array<std::string_view, 13> DATE_STARTS{
    "january", "february", "march",    "april",    "may",      "june", "july",
    "august",  "september", "october", "november", "december", "the"};
constexpr std::array<std::string_view, 10> YEAR_STARTS{"eleven",  "twelve",    "thirteen", "fourteen", "fifteen",
                                                       "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
constexpr std::array<std::string_view, 4> QUARTER_ORDINALS{"first", "second", "third", "fourth"};
constexpr std::array<std::string_view, 4> ERAS{"c", "bc", "d", "ad"};
constexpr std::array<std::string_view, 8> DECADES{"twenties", "thirties", "forties",   "fifties",
                                                  "sixties",  "seventies", "eighties", "nineties"};
constexpr std::array<std::string_view, 5> ZONES{"gmt", "est", "pst", "cst", "mst"};
constexpr std::array<std::string_view, 9> TIME_ENDS{"t",       "m",         "am",      "pm",   "morning",
                                                    "afternoon", "evening", "oclock", "clock"};
constexpr std::array<std::string_view, 12> HOURS{"one", "two",   "three", "four", "five",   "six",
                                                 "seven", "eight", "nine", "ten",  "eleven", "twelve"};
constexpr std::array<std::string_view, 5> PREPOSITIONS{"at", "by", "until", "till", "around"};
constexpr std::array<std::string_view, 4> ADDRESS_STARTS{"h", "http", "https", "w"};
constexpr std::array<std::string_view, 4> SCALE_ENDS{"thousand", "million", "billion", "trillion"};
constexpr std::array<std::string_view, 32> ORDINALS{
    "zeroth",     "first",      "second",     "third",      "fourth",     "fifth",      "sixth",
    "seventh",    "eighth",     "ninth",      "tenth",      "eleventh",   "twelfth",    "thirteenth",
    "fourteenth", "fifteenth",  "sixteenth",  "seventeenth", "eighteenth", "nineteenth", "twentieth",
    "thirtieth",  "fortieth",   "fiftieth",   "sixtieth",   "seventieth", "eightieth",  "ninetieth",
    "hundredth",  "thousandth", "millionth",  "billionth"};
constexpr std::array<std::string_view, 4> CARDINAL_GLUE{"a", "and", "minus", "negative"};

bool is_cardinal_word(std::string_view w) {
    using namespace en::cardinal;
    return ones_value(w) || tens_value(w) || scale_value(w) || single_digit_char(w) || one_of(CARDINAL_GLUE, w);
}

// The lower case of a token when plain ASCII lowering gives it: ASCII and the caseless
// marks and placeholders that the library's own lower case leaves as they are.
bool lowers_as_ascii(std::string_view token) {
    for (std::size_t i = 0; i < token.size();) {
        if (static_cast<unsigned char>(token.at(i)) < 0x80) {
            ++i;
            continue;
        }
        const char32_t cp = text::next_code_point(token, i);
        if (!((cp >= 0x2000 && cp <= 0x206F) || (cp >= 0xE000 && cp <= 0xF8FF))) return false;
    }
    return true;
}

}  // namespace

std::uint32_t SpanChances::classes(std::string_view token) {
    if (!lowers_as_ascii(token)) return ANY_CLASS;
    std::string w(token);
    for (char& c : w)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::uint32_t out = 0;
    auto mark = [&](bool on, std::uint32_t bit) {
        if (on) out |= bit;
    };
    mark(en::whitelist::opens_a_phrase(w), OPENS_PHRASE);
    mark(contains_one_of(MONEY_PARTS, w), MONEY_WORD);
    mark(is_unit_end(w), UNIT_END);
    mark(one_of(MEASURE_MARKS, w), MEASURE_MARK);
    mark(one_of(DATE_STARTS, w), DATE_START);
    mark(one_of(YEAR_STARTS, w), YEAR_START);
    mark(one_of(ERAS, w) || ends_with_one_of(DECADES, w), DATE_END);
    mark(one_of(TIME_ENDS, w) || ends_with_one_of(ZONES, w), TIME_END);
    mark(w == "to", TIME_TO);
    mark(w == "min" || w == "mins" || w == "minute" || w == "minutes", MINUTES);
    mark(one_of(HOURS, w), HOUR);
    mark(w == "quarter" || w == "half", QUARTER_HALF);
    mark(one_of(QUARTER_ORDINALS, w), QUARTER_ORDINAL);
    mark(w == "one" || w == "two", THOUSAND_HEAD);
    mark(w == "quarter", QUARTER);
    mark(w.starts_with("thousand"), THOUSAND);
    mark(one_of(PREPOSITIONS, w), PREPOSITION);
    mark(w == "dot", DOT);
    mark(one_of(ADDRESS_STARTS, w), ADDRESS_START);
    mark(w == "point", POINT);
    mark(ends_with_one_of(SCALE_ENDS, w), SCALE_END);
    mark(one_of(ORDINALS, w), ORDINAL_WORD);
    mark(is_cardinal_word(w), CARDINAL_WORD);
    mark(en::cardinal::scale_value(w).has_value(), SCALE);
    mark(w == "a", ARTICLE);
    mark(w == "half" || w == "quarter" || w == "quarters", FRACTION);
    return out;
}

SpanChances::SpanChances(const std::vector<Pretoken>& tokens) {
    classes_.reserve(tokens.size());
    for (const auto& t : tokens) classes_.push_back(classes(t.text));
}

std::size_t SpanChances::number_words_from(std::size_t from, std::size_t limit) const {
    std::size_t k = from;
    while (k < classes_.size() && k - from < limit && (classes_.at(k) & CARDINAL_WORD)) ++k;
    return k - from;
}

Chances SpanChances::of(std::size_t from, std::size_t to, std::size_t words) const {
    const std::uint32_t first = classes_.at(from);
    const std::uint32_t last = classes_.at(to - 1);
    const std::uint32_t second = to - from >= 2 ? classes_.at(from + 1) : 0;
    const std::uint32_t third = to - from >= 3 ? classes_.at(from + 2) : 0;
    std::uint32_t any = 0, all = ANY_CLASS;
    // Whether every token (every token but the last) is a number word or "point".
    bool numeric = true, numericHead = true;
    // Whether every token may stand in "twenty minutes to six" (after "at", "by", ...).
    bool minutesTo = true;
    for (std::size_t k = from; k < to; ++k) {
        any |= classes_.at(k);
        all &= classes_.at(k);
        numericHead = numeric;
        numeric = numeric && (classes_.at(k) & (CARDINAL_WORD | POINT));
        minutesTo = minutesTo && (classes_.at(k) & (CARDINAL_WORD | TIME_TO | MINUTES | PREPOSITION));
    }
    Chances c;
    // A phrase opens with its own first word.
    c.whitelist = words >= 2 && (first & OPENS_PHRASE);
    // A punctuation name is one or two words.
    c.punctuation = to - from <= 2;
    // Every amount names its currency.
    c.money = any & MONEY_WORD;
    // A quantity ends with its unit, or has "per", "square" or "cubic" in it.
    c.measure = (last & UNIT_END) || (any & MEASURE_MARK);
    // A date opens with a month, "the" or a quarter ("first quarter of"), or ends with an era
    // or a decade; a year alone is number words that open as a year does ("nineteen",
    // "twenty", "two thousand").
    c.date = (first & DATE_START) || (last & DATE_END) || ((first & QUARTER_ORDINAL) && (second & QUARTER)) ||
             ((first & THOUSAND_HEAD) && (second & THOUSAND)) || ((first & YEAR_START) && (all & CARDINAL_WORD));
    // A time ends with a zone, a period or "o'clock", is minutes "to" an hour, or opens (after
    // a preposition) with "quarter", "half", or an hour and at most two words after it.
    auto opens = [&](std::uint32_t word, std::size_t rest) {
        return (word & QUARTER_HALF) || ((word & HOUR) && rest <= 3);
    };
    c.time = (last & TIME_END) || ((any & TIME_TO) && minutesTo) || opens(first, words) ||
             ((first & PREPOSITION) && to - from >= 2 && opens(second, words - 1)) ||
             ((first & ARTICLE) && (second & QUARTER)) ||
             ((first & PREPOSITION) && (second & ARTICLE) && (third & QUARTER));
    // An address has a spoken dot in it or opens with a scheme or "w w w".
    c.electronic = (any & DOT) || (first & ADDRESS_START);
    // A decimal is number words with "point" among them, number words before a word that
    // ends with a scale ("five million"), or number words and a fraction ("two and a half",
    // "two and a half million").
    c.decimal = ((any & POINT) && numeric) || ((last & SCALE_END) && (numericHead || (any & FRACTION))) ||
                ((last & FRACTION) && numericHead);
    // An ordinal ends with an ordinal word.
    c.ordinal = last & ORDINAL_WORD;
    // A whole number is number words alone. Digit words are read four at a time ("one two three
    // four five" is two numbers); a number said with its scales ("forty five thousand six hundred
    // and seventy eight") is one, however many words it takes.
    c.cardinal = (words <= 4 || (any & SCALE)) && (all & CARDINAL_WORD);
    // A telephone number is a run of at least seven digits; "triple five" and "five hundred"
    // say three of them in two words, so five words can hold seven ("triple five triple one two").
    c.telephone = words >= 5;
    return c;
}

}  // namespace lexnorm::itn
