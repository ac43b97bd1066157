#include "speech/TTS/Shared/SayAsInterpreter.hpp"

#include <unicode/rbnf.h>
#include <unicode/unistr.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "speech/TTS/Shared/TextRegex.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel::SayAsInterpreter {
namespace {

using namespace tts_text;

constexpr std::array<const char*, 20> kOrdinals{"",          "first",      "second",     "third",      "fourth",
                                                "fifth",     "sixth",      "seventh",    "eighth",     "ninth",
                                                "tenth",     "eleventh",   "twelfth",    "thirteenth", "fourteenth",
                                                "fifteenth", "sixteenth",  "seventeenth", "eighteenth", "nineteenth"};
constexpr std::array<const char*, 10> kDigits{"zero", "one", "two", "three", "four",
                                              "five", "six", "seven", "eight", "nine"};
constexpr std::array<const char*, 13> kMonths{"",     "January", "February",  "March",   "April",    "May",     "June",
                                              "July", "August",  "September", "October", "November", "December"};

// ICU formatters are not documented as safe for concurrent format calls: one lock guards it.
std::optional<std::string> spellOut(std::int64_t n) {
    static std::mutex mutex;
    static std::unique_ptr<icu::RuleBasedNumberFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status)) f.reset();
        return f;
    }();
    if (!formatter) return std::nullopt;
    std::lock_guard lock(mutex);
    icu::UnicodeString out;
    formatter->format(static_cast<int64_t>(n), out);
    if (out.isEmpty()) return std::nullopt;
    std::string r;
    out.toUTF8String(r);
    return r;
}

const TextRegex& digitPattern() {
    static const TextRegex re("\\d+");
    return re;
}
const TextRegex& minutePattern() {
    static const TextRegex re("(\\d+)'");
    return re;
}
const TextRegex& secondPattern() {
    static const TextRegex re("(\\d+)\"");
    return re;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string interpretCharacters(const std::string& text) { return join(graphemes(text), " "); }

std::string digitNames(const std::string& text) {
    std::vector<std::string> names;
    for (const auto& g : graphemes(text)) {
        if (auto d = readWholeNumber(g); d && *d >= 0 && *d <= 9 && g.size() == 1) names.push_back(kDigits[*d]);
    }
    return join(names, " ");
}

// Digits with at most one decimal point and thousands commas before it: read as
// "<whole> point <digit names>" rather than running the digits together.
std::optional<std::string> decimalReading(const std::string& text) {
    std::string t = text;
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.erase(0, 1);
    }
    const auto dot = t.find('.');
    if (dot == std::string::npos || t.find('.', dot + 1) != std::string::npos) return std::nullopt;
    std::string whole = t.substr(0, dot);
    const std::string frac = t.substr(dot + 1);
    whole = replaceAll(whole, ",", "");
    if (whole.empty() || frac.empty()) return std::nullopt;
    for (char c : whole + frac)
        if (c < '0' || c > '9') return std::nullopt;
    auto w = readWholeNumber((negative ? "-" : "") + whole);
    if (!w) return std::nullopt;
    auto words = spellOut(*w);
    if (!words) return std::nullopt;
    if (negative && *w == 0) words = "minus " + *words;
    return *words + " point " + digitNames(frac);
}

std::string interpretCardinal(const std::string& text) {
    if (auto d = decimalReading(text)) return *d;
    if (auto n = readWholeNumber(keepNumeric(text, true)))
        if (auto w = spellOut(*n)) return *w;
    return text;
}

std::string interpretOrdinal(const std::string& text) {
    if (auto n = readWholeNumber(keepNumeric(text, false))) return ordinalWord(*n);
    return text;
}

std::string formatDate(const std::vector<std::int64_t>& c, const std::string& format) {
    auto month = [](std::int64_t m) -> std::optional<std::string> {
        if (m < 1 || m > 12) return std::nullopt;
        return std::string(kMonths[m]);
    };
    auto three = [&](int yi, int mi, int di, const std::string& order) -> std::string {
        if (c.size() < 3) return "";
        auto m = month(c[mi]);
        if (!m) return "";
        const std::string d = ordinalWord(c[di]);
        const std::string y = yearWords(c[yi]);
        if (order == "mdy") return *m + " " + d + " " + y;
        if (order == "dmy") return d + " " + *m + " " + y;
        return y + " " + *m + " " + d;
    };
    if (format == "dmy") return three(2, 1, 0, "dmy");
    if (format == "ymd") return three(0, 1, 2, "ymd");
    if (format == "md" || format == "dm") {
        if (c.size() < 2) return "";
        const int mi = format == "md" ? 0 : 1;
        auto m = month(c[mi]);
        if (!m) return "";
        const std::string d = ordinalWord(c[1 - mi]);
        return format == "md" ? *m + " " + d : d + " " + *m;
    }
    if (format == "y") return c.empty() ? "" : yearWords(c[0]);
    if (format == "m") {
        if (c.empty()) return "";
        return month(c[0]).value_or("");
    }
    if (format == "d") return c.empty() ? "" : ordinalWord(c[0]);
    return three(2, 0, 1, "mdy");
}

std::string interpretDate(const std::string& text, const std::optional<std::string>& format) {
    std::vector<std::int64_t> components;
    for (const auto& m : digitPattern().findAll(text))
        if (auto n = readWholeNumber(m.groups[0])) components.push_back(*n);
    if (components.empty()) return text;
    const std::string f = format ? lowerAscii(*format) : "mdy";
    const std::string words = formatDate(components, f);
    return words.empty() ? text : words;
}

std::string interpretDuration(const std::string& text) {
    auto read = [&](const TextRegex& re) -> std::int64_t {
        if (auto m = re.firstMatch(text))
            if (auto n = readWholeNumber(m->groups[1])) return *n;
        return 0;
    };
    const std::int64_t minutes = read(minutePattern());
    const std::int64_t seconds = read(secondPattern());
    std::vector<std::string> parts;
    if (minutes >= 1) parts.push_back(cardinalWords(minutes) + (minutes == 1 ? " minute" : " minutes"));
    if (seconds >= 1) parts.push_back(cardinalWords(seconds) + (seconds == 1 ? " second" : " seconds"));
    return parts.empty() ? text : join(parts, " ");
}

std::string interpretClockTime(const std::string& text) {
    std::vector<std::int64_t> numbers;
    for (const auto& piece : splitDropEmpty(text, ':'))
        if (auto n = readWholeNumber(trimBlanksAndTabs(piece))) numbers.push_back(*n);
    if (numbers.size() < 2) return text;
    const auto h = numbers[0];
    const auto m = numbers[1];
    if (m == 0) return cardinalWords(h) + " o'clock";
    if (m >= 10) return cardinalWords(h) + " " + cardinalWords(m);
    return cardinalWords(h) + " oh " + cardinalWords(m);
}

std::string interpretTime(const std::string& text) {
    if (text.find('\'') != std::string::npos || text.find('"') != std::string::npos) return interpretDuration(text);
    if (text.find(':') != std::string::npos) return interpretClockTime(text);
    return text;
}

struct FractionPart {
    std::int64_t numerator;
    std::int64_t denominator;
};

std::optional<FractionPart> parseFractionPart(const std::string& text) {
    const auto pieces = splitDropEmpty(text, '/');
    if (pieces.size() != 2) return std::nullopt;
    auto n = readWholeNumber(trimBlanksAndTabs(pieces[0]));
    auto d = readWholeNumber(trimBlanksAndTabs(pieces[1]));
    if (!n || !d || *d < 1) return std::nullopt;
    return FractionPart{*n, *d};
}

std::string spellFraction(std::int64_t n, std::int64_t d) {
    if (d == 4) return n == 1 ? "one quarter" : cardinalWords(n) + " quarters";
    if (d == 2) return n == 1 ? "one half" : cardinalWords(n) + " halves";
    // "one first" is no reading of n/1: say it as "n over one".
    if (d == 1) return cardinalWords(n) + " over one";
    return cardinalWords(n) + " " + ordinalWord(d) + (n != 1 ? "s" : "");
}

std::string interpretFraction(const std::string& text) {
    const auto pieces = splitDropEmpty(replaceAll(text, "+", " "), ' ');
    if (pieces.size() == 2) {
        if (auto w = readWholeNumber(pieces[0]))
            if (auto f = parseFractionPart(pieces[1]))
                return cardinalWords(*w) + " and " + spellFraction(f->numerator, f->denominator);
    }
    if (auto f = parseFractionPart(text)) return spellFraction(f->numerator, f->denominator);
    return text;
}

std::string addOrdinalSuffix(const std::string& words, std::int64_t n) {
    const std::int64_t mod100 = std::llabs(n % 100);
    if (mod100 >= 11 && mod100 <= 13) {
        static const std::array<std::pair<const char*, const char*>, 3> teens{
            {{"eleven", "eleventh"}, {"twelve", "twelfth"}, {"thirteen", "thirteenth"}}};
        const auto& [from, to] = teens[mod100 - 11];
        if (endsWith(words, from)) return words.substr(0, words.size() - std::string(from).size()) + to;
        return words + "th";
    }
    const std::int64_t last = std::llabs(n % 10);
    auto swap = [&](const std::string& from, const std::string& to) -> std::optional<std::string> {
        if (!endsWith(words, from)) return std::nullopt;
        return words.substr(0, words.size() - from.size()) + to;
    };
    std::optional<std::string> r;
    switch (last) {
        case 0: r = swap("y", "ieth"); break;
        case 1: r = swap("one", "first"); break;
        case 2: r = swap("two", "second"); break;
        case 3: r = swap("three", "third"); break;
        case 5: r = swap("five", "fifth"); break;
        case 8: r = swap("eight", "eighth"); break;
        case 9: r = swap("nine", "ninth"); break;
        default: break;
    }
    return r ? *r : words + "th";
}

}  // namespace

std::optional<std::int64_t> readWholeNumber(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    const std::string digits = (negative ? "-" : "") + text.substr(i);
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string cardinalWords(std::int64_t n) { return spellOut(n).value_or(std::to_string(n)); }

std::string ordinalWord(std::int64_t n) {
    if (n >= 1 && n <= 19) return kOrdinals[n];
    auto words = spellOut(n);
    if (!words) return std::to_string(n) + "th";
    return addOrdinalSuffix(*words, n);
}

std::string yearWords(std::int64_t y) {
    if (y < 1000 || y > 9999) return cardinalWords(y);
    const std::int64_t hi = y / 100;
    const std::int64_t lo = y % 100;
    if (lo == 0) return y == 2000 ? "two thousand" : cardinalWords(hi) + " hundred";
    if (y >= 2001 && y <= 2009) return "two thousand " + cardinalWords(lo);
    if (lo >= 10) return cardinalWords(hi) + " " + cardinalWords(lo);
    return cardinalWords(hi) + " oh " + cardinalWords(lo);
}

std::string interpret(const std::string& content, const std::string& interpretAs,
                      const std::optional<std::string>& format) {
    const std::string kind = lowerAscii(trimBlanksAndTabs(interpretAs));
    const std::string text = trimBlanksAndTabs(content);
    if (kind == "characters" || kind == "spell-out") return interpretCharacters(text);
    if (kind == "cardinal" || kind == "number") return interpretCardinal(text);
    if (kind == "ordinal") return interpretOrdinal(text);
    if (kind == "year") {
        if (auto n = readWholeNumber(keepNumeric(text, false))) return yearWords(*n);
        return content;
    }
    if (kind == "digits") return digitNames(text);
    if (kind == "date") return interpretDate(text, format);
    if (kind == "time") return interpretTime(text);
    if (kind == "telephone") return digitNames(keepNumeric(text, false));
    if (kind == "fraction") return interpretFraction(text);
    return content;
}

}  // namespace ostrel::SayAsInterpreter
