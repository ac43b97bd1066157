#pragma once
// The classes that every language with words between blanks shares: cardinal,
// decimal, fraction, money and measure, built from the language's settings.
// Dates, times and ordinals differ too much and live with each language.

#include "Lang.hpp"

#include <optional>

namespace grammarc::lang {

// The written numbers of a language in one gender: plain, grouped, zero.
struct Numbers {
    Fst plain;    // 1..maxDigits digits without a leading zero
    Fst whole;    // plain, grouped or zero
    Fst signedWhole;  // the same with an optional minus sign
};

struct Settings {
    std::string code;                 // de, es, fr, hi (the data folder)
    Words cardinal;                   // a number read alone
    Words masculine, feminine;        // before a noun of that gender
    std::vector<uint64_t> scales;
    int maxDigits = 12;
    bool indianGroups = false;
    std::vector<std::string> groupSeparators;
    std::string decimalMark;          // "," or "."
    std::string minusWord;            // spoken for a leading minus sign
    std::vector<std::string> minusSigns{"-", "\xE2\x88\x92"};
    bool fractionAsNumber = false;    // 3,14: "fourteen" rather than "one four"
    // Quantity words after a number: written, spoken (Mio. millionen).
    std::vector<std::pair<std::string, std::string>> quantities;
    // Fractions: the denominator's words for a numerator of one and of more.
    std::function<std::string(uint64_t)> denominatorOne, denominatorMany;
    std::string mixedJoiner;          // 1 1/2: "one and a half" style joiner, empty for none
    // A number before a noun. Words after a number that are no noun (y, de, et, ...): the number
    // stays as it is read alone before them.
    std::vector<std::string> notNouns;
    // Spoken numbers ending in one of these scale nouns take a link word before the noun they
    // count (un millón de habitantes, deux millions de personnes); with an elided link, a noun
    // that starts with a vowel or h takes that instead (un million d'habitants).
    std::vector<std::string> scaleNouns;
    std::string scaleLink, scaleLinkElided;
    // Two whole numbers joined by a hyphen or an en dash are a range: the word read between them
    // (10-20: zehn bis zwanzig).
    std::string rangeWord;
};

Numbers makeNumbers(const Settings& s, const Words& w);

// Cardinal: class map with `integer`; codes with a leading zero are read digit by digit.
Fst cardinalClass(const Settings& s, const Numbers& n);
// A range of two whole numbers, as a cardinal: 10-20, 10–20.
Fst rangeClass(const Settings& s, const Numbers& n);
// integer_part, fractional_part and an optional quantity (fields joined by spaces).
Fst decimalFields(const Settings& s, const Numbers& n, bool withQuantity);
Fst decimalClass(const Settings& s, const Numbers& n);
Fst fractionClass(const Settings& s, const Numbers& n);
// Money from data/<code>/currencies.tsv: symbols before or after the amount.
Fst moneyClass(const Context& ctx, const Settings& s);
// Measures from data/<code>/units.tsv (percentages among them).
Fst measureClass(const Context& ctx, const Settings& s);

// A whole number and the noun after it, as a sentence item: the number in the masculine (veintiún
// años) and, after a scale noun, the settings' link word (un millón de habitantes).
Fst countedNounItem(const Settings& s);

// Verbalize bodies of the same classes; `point` is the spoken decimal mark, and a money amount
// with a fractional part but no minor unit is a decimal of the major unit.
Fst cardinalBody();
Fst decimalBody(const std::string& point);
Fst fractionBody(const std::string& mixedJoiner);
Fst moneyBody(const std::string& minorJoiner, const std::string& point);
Fst measureBody(const std::string& point);

}  // namespace grammarc::lang
