#include "speech/TTS/LuxTts/G2p/LuxTtsEnglishNormalizer.hpp"

#include "speech/TTS/Shared/TextRegex.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace ostrel::LuxTtsEnglishNormalizer {

namespace {

using tts_text::TextRegex;

const std::array<const char*, 20> kOnes = {"zero",    "one",     "two",       "three",    "four",
                                           "five",    "six",     "seven",     "eight",    "nine",
                                           "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                           "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const std::array<const char*, 10> kTens = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

const std::vector<std::pair<std::string, std::string>>& abbreviations() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"mrs", "misess"}, {"mr", "mister"},      {"dr", "doctor"},    {"st", "saint"},     {"co", "company"},
        {"jr", "junior"},  {"maj", "major"},      {"gen", "general"},  {"drs", "doctors"},  {"rev", "reverend"},
        {"lt", "lieutenant"}, {"hon", "honorable"}, {"sgt", "sergeant"}, {"capt", "captain"}, {"esq", "esquire"},
        {"ltd", "limited"}, {"col", "colonel"},   {"ft", "fort"},      {"etc", "et cetera"}, {"btw", "by the way"}};
    return list;
}

// Patterns are compiled once and kept for the process.
const TextRegex& compiled(const std::string& pattern, bool caseInsensitive) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, bool>, std::unique_ptr<TextRegex>> cache;
    std::lock_guard lock(mutex);
    auto& slot = cache[{pattern, caseInsensitive}];
    if (!slot) slot = std::make_unique<TextRegex>(pattern, caseInsensitive);
    return *slot;
}

std::optional<std::int64_t> toInt(const std::string& digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (v > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A digit run too large for a 64-bit integer, read digit by digit ("one two three"): reading it
// as a number it is not, or as zero, would say something the text does not.
std::string spelledDigits(const std::string& digits) {
    std::string out;
    for (const char c : digits) {
        if (!out.empty()) out += ' ';
        out += kOnes[static_cast<std::size_t>(c - '0')];
    }
    return out;
}

// The words of a digit run: its cardinal when it fits in 64 bits, else its digits one by one.
std::string runWords(const std::string& digits) {
    const auto value = toInt(digits);
    return value ? cardinalWords(*value) : spelledDigits(digits);
}

std::string removeAll(std::string s, char c) {
    std::string out;
    for (const char x : s)
        if (x != c) out += x;
    return out;
}

}  // namespace

std::string replace(const std::string& pattern, const std::string& text,
                    const std::function<std::string(const std::vector<std::string>&)>& transform, bool caseInsensitive) {
    const auto& regex = compiled(pattern, caseInsensitive);
    return regex.replaceEach(text, [&](const TextRegex::Match& m) -> std::optional<std::string> {
        return transform(m.groups);
    });
}

std::string mapPunctuations(const std::string& text) {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"\uFF0C", ","},       {"\u3002", "."},       {"\uFF01", "!"},  {"\uFF1F", "?"},       {"\uFF1B", ";"},
        {"\uFF1A", ":"},       {"\u3001", ","},       {"\u2018", "'"},  {"\u201C", "\""},      {"\u201D", "\""},
        {"\u2019", "'"},       {"\u22EF", "\u2026"}, {"\u00B7\u00B7\u00B7", "\u2026"}, {"\u30FB\u30FB\u30FB", "\u2026"},
        {"...", "\u2026"}};
    std::string s = text;
    for (const auto& [from, to] : table) s = tts_text::replaceAll(s, from, to);
    return s;
}

std::string expandAbbreviations(const std::string& text) {
    std::string s = text;
    for (const auto& [abbreviation, expansion] : abbreviations())
        s = replace("\\b" + abbreviation + "\\b", s, [&](const auto&) { return expansion; }, true);
    return s;
}

std::string cardinalWords(std::int64_t n) {
    if (n < 0) {
        if (n == INT64_MIN) return "minus " + cardinalWords(-(n + 1));  // no positive counterpart
        return "minus " + cardinalWords(-n);
    }
    if (n <= 19) return kOnes[static_cast<std::size_t>(n)];
    if (n <= 99) {
        std::string s = kTens[static_cast<std::size_t>(n / 10)];
        if (n % 10 != 0) s += std::string("-") + kOnes[static_cast<std::size_t>(n % 10)];
        return s;
    }
    if (n <= 999) {
        std::string s = std::string(kOnes[static_cast<std::size_t>(n / 100)]) + " hundred";
        if (n % 100 != 0) s += " " + cardinalWords(n % 100);
        return s;
    }
    static const std::array<std::pair<std::int64_t, const char*>, 4> scales = {
        {{1000000000000LL, "trillion"}, {1000000000LL, "billion"}, {1000000LL, "million"}, {1000LL, "thousand"}}};
    std::vector<std::string> chunks;
    for (const auto& [scale, word] : scales) {
        if (n >= scale) {
            chunks.push_back(cardinalWords(n / scale) + " " + word);
            n %= scale;
        }
    }
    if (n > 0) chunks.push_back(cardinalWords(n));
    return tts_text::join(chunks, ", ");
}

std::string ordinalize(const std::string& words) {
    const std::size_t cut = words.find_last_of(" -");
    const std::string last = cut == std::string::npos ? words : words.substr(cut + 1);
    static const std::map<std::string, std::string> exceptions = {
        {"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"},
        {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}};
    std::string ordinal;
    if (const auto it = exceptions.find(last); it != exceptions.end())
        ordinal = it->second;
    else if (!last.empty() && last.back() == 'y')
        ordinal = last.substr(0, last.size() - 1) + "ieth";
    else
        ordinal = last + "th";
    return cut == std::string::npos ? ordinal : words.substr(0, cut + 1) + ordinal;
}

std::string ordinalWords(const std::string& s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    const std::string digits = s.substr(0, n);
    const auto value = toInt(digits);
    if (value) return ordinalize(cardinalWords(*value));
    if (digits.empty()) return s;
    // Too large for a number: the digits one by one, the last as an ordinal.
    return ordinalize(spelledDigits(digits));
}

std::string expandNumber(std::int64_t n) {
    if (n == 2000) return " two thousand ";
    if (n >= 2001 && n <= 2009) return " two thousand " + cardinalWords(n % 100) + " ";
    if (n >= 1001 && n <= 2999) {
        const std::int64_t hi = n / 100, lo = n % 100;
        if (lo == 0) return " " + cardinalWords(hi) + " hundred ";
        if (lo <= 9) return " " + cardinalWords(hi) + " oh " + cardinalWords(lo) + " ";
        return " " + cardinalWords(hi) + " " + cardinalWords(lo) + " ";
    }
    return " " + cardinalWords(n) + " ";
}

std::string expandDollars(const std::string& s) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        pieces.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (pieces.size() > 2) return " " + s + " dollars ";
    // An amount too large to hold is left to the digit rule, which spells it.
    if ((!pieces[0].empty() && !toInt(pieces[0])) || (pieces.size() > 1 && !pieces[1].empty() && !toInt(pieces[1])))
        return " " + s + " dollars ";
    const std::int64_t dollars = toInt(pieces[0]).value_or(0);
    const std::int64_t cents = pieces.size() > 1 ? toInt(pieces[1]).value_or(0) : 0;
    const std::string dollarUnit = dollars == 1 ? "dollar" : "dollars";
    const std::string centUnit = cents == 1 ? "cent" : "cents";
    if (dollars != 0 && cents != 0)
        return " " + std::to_string(dollars) + " " + dollarUnit + ", " + std::to_string(cents) + " " + centUnit + " ";
    if (dollars != 0) return " " + std::to_string(dollars) + " " + dollarUnit + " ";
    if (cents != 0) return " " + std::to_string(cents) + " " + centUnit + " ";
    return " zero dollars ";
}

std::string expandFraction(std::int64_t numerator, std::int64_t denominator) {
    if (numerator == 1 && denominator == 2) return " one half ";
    if (numerator == 1 && denominator == 4) return " one quarter ";
    if (numerator != 1 && denominator == 4) return " " + cardinalWords(numerator) + " quarters ";
    if (numerator != 1 && denominator == 2) return " " + cardinalWords(numerator) + " halves ";
    return " " + cardinalWords(numerator) + " " + ordinalize(cardinalWords(denominator)) + " ";
}

std::string normalizeNumbers(const std::string& text) {
    std::string s = text;
    s = replace("([0-9][0-9\\,]+[0-9])", s, [](const auto& g) { return removeAll(g[1], ','); });
    s = replace("\u00A3([0-9\\,]*[0-9]+)", s, [](const auto& g) { return g[1] + " pounds"; });
    s = replace("\\$([0-9\\.\\,]*[0-9]+)", s, [](const auto& g) { return expandDollars(g[1]); });
    s = replace("([0-9]+)/([0-9]+)", s, [](const auto& g) {
        const auto numerator = toInt(g[1]), denominator = toInt(g[2]);
        if (numerator && denominator) return expandFraction(*numerator, *denominator);
        return " " + runWords(g[1]) + " over " + runWords(g[2]) + " ";
    });
    s = replace("([0-9]+\\.[0-9]+)", s, [](const auto& g) { return tts_text::replaceAll(g[1], ".", " point "); });
    s = replace("([0-9\\.\\,]*[0-9]+%)", s, [](const auto& g) { return tts_text::replaceAll(g[1], "%", " percent"); });
    s = replace("[0-9]+(st|nd|rd|th)", s, [](const auto& g) { return " " + ordinalWords(g[0]) + " "; });
    s = replace("[0-9]+", s, [](const auto& g) {
        const auto value = toInt(g[0]);
        return value ? expandNumber(*value) : " " + spelledDigits(g[0]) + " ";
    });
    return s;
}

}  // namespace ostrel::LuxTtsEnglishNormalizer
