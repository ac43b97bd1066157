#include "tn/en/Numbers.hpp"

#include <array>
#include <utility>
#include <vector>

namespace lexnorm::tn::en {
namespace {

constexpr std::array<std::string_view, 20> kOnes = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
    "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
    "eighteen", "nineteen"};
constexpr std::array<std::string_view, 10> kTens = {
    "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

struct Scale {
    std::string_view word;
    std::uint64_t unit;
};
constexpr std::array<Scale, 6> kScales = {{
    {"quintillion", 1000000000000000000ULL},
    {"quadrillion", 1000000000000000ULL},
    {"trillion", 1000000000000ULL},
    {"billion", 1000000000ULL},
    {"million", 1000000ULL},
    {"thousand", 1000ULL},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kOrdinals = {{
    {"one", "first"}, {"two", "second"}, {"three", "third"}, {"four", "fourth"},
    {"five", "fifth"}, {"six", "sixth"}, {"seven", "seventh"}, {"eight", "eighth"},
    {"nine", "ninth"}, {"ten", "tenth"}, {"eleven", "eleventh"}, {"twelve", "twelfth"},
    {"thirteen", "thirteenth"}, {"fourteen", "fourteenth"}, {"fifteen", "fifteenth"},
    {"sixteen", "sixteenth"}, {"seventeen", "seventeenth"}, {"eighteen", "eighteenth"},
    {"nineteen", "nineteenth"}, {"twenty", "twentieth"}, {"thirty", "thirtieth"},
    {"forty", "fortieth"}, {"fifty", "fiftieth"}, {"sixty", "sixtieth"},
    {"seventy", "seventieth"}, {"eighty", "eightieth"}, {"ninety", "ninetieth"},
    {"hundred", "hundredth"}, {"thousand", "thousandth"}, {"million", "millionth"},
    {"billion", "billionth"}, {"trillion", "trillionth"},
}};

// 2x10^21: the first value whose quintillion group has no words.
const u128 kWordsLimit = static_cast<u128>(2000ULL) * static_cast<u128>(1000000000000000000ULL);

void append(std::string& out, std::string_view piece) {
    if (piece.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
}

// Scale groups of m (from quintillion down to thousand) and the rest below 1000.
std::string scaleGroups(u128& m) {
    std::string out;
    for (const Scale& s : kScales) {
        if (m >= s.unit) {
            const auto group = static_cast<std::uint32_t>(m / s.unit);
            append(out, chunk_to_words(group));
            append(out, s.word);
            m %= s.unit;
        }
    }
    return out;
}

}  // namespace

std::string chunk_to_words(std::uint32_t n) {
    std::string out;
    if (n >= 100) {
        const std::uint32_t h = n / 100;
        append(out, h < 20 ? std::string(kOnes[h]) : number_to_words(h));
        append(out, "hundred");
    }
    const std::uint32_t r = n % 100;
    if (r >= 1 && r <= 19) {
        append(out, kOnes[r]);
    } else if (r >= 20) {
        append(out, kTens[r / 10]);
        if (r % 10 != 0) append(out, kOnes[r % 10]);
    }
    return out;
}

std::string number_to_words(std::int64_t n) {
    if (n == 0) return "zero";
    if (n < 0) {
        const std::uint64_t mag = 0 - static_cast<std::uint64_t>(n);
        u128 m = mag;
        std::string out = scaleGroups(m);
        if (m != 0) append(out, chunk_to_words(static_cast<std::uint32_t>(m)));
        return "minus " + out;
    }
    u128 m = static_cast<u128>(n);
    std::string out = scaleGroups(m);
    if (m != 0) append(out, chunk_to_words(static_cast<std::uint32_t>(m)));
    return out;
}

std::string number_to_words_and(u128 n) {
    if (n == 0) return "zero";
    u128 m = n;
    std::string out = scaleGroups(m);
    const auto g = static_cast<std::uint32_t>(m);
    if (g != 0) {
        if (g >= 100 && g % 100 != 0) {
            append(out, std::string(kOnes[g / 100]) + " hundred and " + chunk_to_words(g % 100));
        } else if (g >= 100) {
            append(out, std::string(kOnes[g / 100]) + " hundred");
        } else {
            append(out, chunk_to_words(g));
        }
    }
    return out;
}

Answer try_number_to_words_and(u128 n) {
    if (n >= kWordsLimit) return std::nullopt;
    return number_to_words_and(n);
}

std::string spell_digits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (isDigit(c)) append(out, kOnes[static_cast<std::size_t>(c - '0')]);
    return out;
}

namespace ordinal {

std::string cardinal_to_ordinal(std::string_view words) {
    const auto parts = splitWhite(words);
    if (parts.empty()) return std::string(words);
    const std::string_view last = parts.back();
    for (const auto& [card, ord] : kOrdinals) {
        if (last == card) {
            std::string out;
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) append(out, parts[i]);
            append(out, ord);
            return out;
        }
    }
    return std::string(words) + "th";
}

std::string number_to_ordinal_words(std::int64_t n) { return cardinal_to_ordinal(number_to_words(n)); }

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.size() < 2) return std::nullopt;
    const std::string_view suffix = t.substr(t.size() - 2);
    if (suffix != "st" && suffix != "nd" && suffix != "rd" && suffix != "th") return std::nullopt;
    const std::string number = removeChar(t.substr(0, t.size() - 2), ',');
    if (!allDigits(number)) return std::nullopt;
    const auto value = parseI64(number);
    if (!value) return std::nullopt;
    const std::int64_t m10 = *value % 10, m100 = *value % 100;
    std::string_view expected = "th";
    if (m100 != 11 && m100 != 12 && m100 != 13) {
        if (m10 == 1) expected = "st";
        else if (m10 == 2) expected = "nd";
        else if (m10 == 3) expected = "rd";
    }
    if (suffix == expected) return number_to_ordinal_words(*value);
    std::string words = *value >= 100 ? spell_digits(number) : number_to_words(*value);
    return words + " " + std::string(suffix);
}

}  // namespace ordinal

namespace cardinal {

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty()) return std::nullopt;
    const bool negative = t[0] == '-';
    const std::string_view body = negative ? t.substr(1) : t;
    bool anyDigit = false, comma = false;
    for (char c : body) {
        if (isDigit(c)) anyDigit = true;
        else if (c == ',') comma = true;
        else return std::nullopt;
    }
    if (!anyDigit) return std::nullopt;
    // "we had 2, 3 and 4": a comma at either end is the sentence's, not a group's.
    if (body.front() == ',' || body.back() == ',') return std::nullopt;
    const bool grouped = negative || comma;
    const std::string digits = removeChar(body, ',');
    if (!grouped && digits.size() >= 2 && (digits[0] == '0' || digits.size() >= 5)) return spell_digits(digits);
    const auto value = parseU128(digits);
    if (!value) return std::nullopt;
    auto words = try_number_to_words_and(*value);
    if (!words) return std::nullopt;
    return negative ? "minus " + *words : *words;
}

}  // namespace cardinal

namespace decimal {
namespace {

// The word test: t ends with the word and something other than white space
// stands before it. Sets the number part.
bool wordSuffix(std::string_view t, std::string_view word, std::string_view& number) {
    if (!t.ends_with(word)) return false;
    const std::string_view before = trimEnd(t.substr(0, t.size() - word.size()));
    if (before.empty()) return false;
    number = before;
    return true;
}

bool letterSuffix(std::string_view t, std::string_view& number) {
    if (t.size() < 2) return false;
    const char last = t.back();
    if (last != 'K' && last != 'M' && last != 'B' && last != 'G' && last != 'T') return false;
    if (t.at(t.size() - 2) != ' ') return false;
    const std::string_view before = trimEnd(t.substr(0, t.size() - 1));
    if (before.empty()) return false;
    number = before;
    return true;
}

}  // namespace

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty()) return std::nullopt;
    std::string_view number = t;
    std::string suffix;
    auto tryWords = [&]() -> bool {
        if (t.size() >= 7) {
            for (std::string_view w : {std::string_view("billion"), std::string_view("million")})
                if (wordSuffix(t, w, number)) { suffix = w; return true; }
        }
        if (t.size() == 7) return false;
        if (wordSuffix(t, "trillion", number)) { suffix = "trillion"; return true; }
        if (t.size() >= 11) {
            for (std::string_view w : {std::string_view("quadrillion"), std::string_view("quintillion")})
                if (wordSuffix(t, w, number)) { suffix = w; return true; }
        }
        if (wordSuffix(t, "thousand", number)) { suffix = "thousand"; return true; }
        return false;
    };
    if (!tryWords()) {
        if (letterSuffix(t, number)) suffix = std::string(1, t.back());
        else number = t;
    }
    const std::size_t dot = number.find('.');
    if (dot == std::string_view::npos) {
        if (suffix.empty()) return std::nullopt;
        std::string_view digits = number;
        const bool negative = !digits.empty() && digits[0] == '-';
        if (negative) digits.remove_prefix(1);
        if (!allDigits(digits)) return std::nullopt;
        const auto value = parseI64(digits);
        if (!value) return std::nullopt;
        return (negative ? "minus " : "") + number_to_words(*value) + " " + suffix;
    }
    std::string_view integer = number.substr(0, dot);
    const std::string_view fractionPart = number.substr(dot + 1);
    const bool negative = !integer.empty() && integer[0] == '-';
    if (negative) integer.remove_prefix(1);
    if (!integer.empty() && !allDigits(integer)) return std::nullopt;
    if (!allDigits(fractionPart)) return std::nullopt;
    std::string out = negative ? "minus " : "";
    if (integer.empty()) {
        out += "point " + spell_digits(fractionPart);
    } else {
        const auto value = parseI64(integer);
        if (!value) return std::nullopt;
        out += number_to_words(*value) + " point " + spell_digits(fractionPart);
    }
    if (!suffix.empty()) out += " " + suffix;
    return out;
}

}  // namespace decimal

namespace fraction {

Answer parse_simple(std::string_view text, bool mixed) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view numText = trim(text.substr(0, slash));
    if (numText.empty()) return std::nullopt;
    const auto numerator = parseI64(numText);
    if (!numerator) return std::nullopt;
    std::string_view denText = trim(text.substr(slash + 1));
    if (denText.size() >= 3) {
        const std::string tail = asciiLower(denText.substr(denText.size() - 2));
        const bool letters = isAsciiLetter(denText[denText.size() - 2]) && isAsciiLetter(denText.back());
        if (letters && (tail == "st" || tail == "nd" || tail == "rd" || tail == "th") &&
            allDigits(denText.substr(0, denText.size() - 2)))
            denText = denText.substr(0, denText.size() - 2);
    }
    if (denText.empty()) return std::nullopt;
    const auto denominator = parseI64(denText);
    if (!denominator) return std::nullopt;
    const std::int64_t num = *numerator, den = *denominator;
    if (den == 1) return number_to_words(num) + " over one";
    if (num == 1 && mixed && den == 2) return std::string("a half");
    // "-1/2" is minus one half: the sign does not make the fraction plural.
    const bool one = num == 1 || num == -1;
    std::string word;
    if (den == 2) word = one ? "half" : "halves";
    else if (den == 3) word = one ? "third" : "thirds";
    else if (den == 4) word = one ? "quarter" : "quarters";
    else word = ordinal::number_to_ordinal_words(den) + (one ? "" : "s");
    return number_to_words(num) + " " + word;
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.find('/') == std::string_view::npos) return std::nullopt;
    const std::string joined = replaceAll(replaceAll(t, " /", "/"), "/ ", "/");
    const std::size_t space = joined.find(' ');
    if (space != std::string::npos) {
        const std::string_view js(joined);
        const auto whole = parseI64(trim(js.substr(0, space)));
        if (!whole) return std::nullopt;
        const auto frac = parse_simple(trim(js.substr(space + 1)), true);
        if (!frac) return std::nullopt;
        return number_to_words(*whole) + " and " + *frac;
    }
    return parse_simple(joined, false);
}

}  // namespace fraction
}  // namespace lexnorm::tn::en
