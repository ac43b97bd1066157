#include "tn/en/Money.hpp"

#include <array>
#include <utility>

namespace lexnorm::tn::en::money {
namespace {

struct Currency {
    std::string_view prefix;
    std::string_view majorOne, majorOther, minorOne, minorOther;
};

constexpr std::array<Currency, 6> kCurrencies = {{
    {"US$", "us dollar", "us dollars", "cent", "cents"},
    {"$", "dollar", "dollars", "cent", "cents"},
    {"\u20AC", "euro", "euros", "cent", "cents"},
    {"\u00A3", "pound", "pounds", "penny", "pence"},
    {"\u00A5", "yen", "yen", "sen", "sen"},
    {"\u20A9", "won", "won", "jeon", "jeon"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kRates = {{
    {"d", "day"}, {"mo", "month"}, {"yr", "year"}, {"wk", "week"},
    {"hr", "hour"}, {"sec", "second"}, {"min", "minute"},
}};

// Digits, grouping commas and a point; a comma at either end is the sentence's, not a group's.
bool isAmountText(std::string_view s) {
    if (s.empty() || s.front() == ',' || s.back() == ',') return false;
    for (char c : s)
        if (!isDigit(c) && c != ',' && c != '.') return false;
    return true;
}

// Finds a scale word or letter at the end of the amount; sets the number part.
std::string_view findScale(std::string_view a, std::string_view& number) {
    struct Word { std::string_view word; std::size_t minBytes; };
    static constexpr std::array<Word, 4> kWords = {{
        {"trillion", 8}, {"billion", 7}, {"million", 7}, {"thousand", 8}}};
    for (const Word& w : kWords) {
        if (a.size() < w.minBytes || !a.ends_with(w.word)) continue;
        const std::string_view n = trimEnd(a.substr(0, a.size() - w.word.size()));
        if (isAmountText(n)) {
            number = n;
            return w.word;
        }
    }
    if (a.empty()) return {};
    std::string_view word;
    switch (a.back()) {
    case 'b': case 'B': word = "billion"; break;
    case 'k': case 'K': word = "thousand"; break;
    case 'm': case 'M': word = "million"; break;
    case 't': case 'T': word = "trillion"; break;
    default: return {};
    }
    const std::string_view n = trimEnd(a.substr(0, a.size() - 1));
    if (!isAmountText(n)) return {};
    number = n;
    return word;
}

std::string unitText(std::int64_t amount, std::string_view one, std::string_view other) {
    if (amount == 1) return "one " + std::string(one);
    return amount_words(amount) + " " + std::string(other);
}

Answer parse_dollars_cents(std::string_view whole, std::string_view decimals, const Currency& cur) {
    std::int64_t major = 0;
    if (!whole.empty()) {
        const auto v = parseI64(whole);
        if (!v) return std::nullopt;
        major = *v;
    }
    std::string_view trimmed = decimals;
    while (!trimmed.empty() && trimmed.back() == '0') trimmed.remove_suffix(1);
    std::int64_t minor = 0;
    if (trimmed.size() == 1) {
        if (!isDigit(trimmed[0])) return std::nullopt;
        minor = (trimmed[0] - '0') * 10;
    } else if (trimmed.size() == 2) {
        const auto v = parseI64(trimmed);
        if (!v) return std::nullopt;
        minor = *v;
    }
    const std::string majorText = unitText(major, cur.majorOne, cur.majorOther);
    const std::string minorText = unitText(minor, cur.minorOne, cur.minorOther);
    if (major > 0 && minor > 0) return majorText + " " + minorText;
    if (major > 0) return majorText;
    if (minor > 0) return minorText;
    return "zero " + std::string(cur.majorOther);
}

Answer plainAmount(std::string_view amount, const Currency& cur) {
    if (!isAmountText(amount)) return std::nullopt;
    const std::size_t dot = amount.find('.');
    if (dot == std::string_view::npos) {
        const auto v = parseI64(removeChar(amount, ','));
        if (!v) return std::nullopt;
        return amount_words(*v) + " " + std::string(*v == 1 ? cur.majorOne : cur.majorOther);
    }
    const std::string whole = removeChar(amount.substr(0, dot), ',');
    const std::string_view decimals = amount.substr(dot + 1);
    // "$3." at the end of a sentence: the full stop is the sentence's, not a decimal point.
    if (decimals.empty()) return std::nullopt;
    std::string_view significant = decimals;
    while (!significant.empty() && significant.back() == '0') significant.remove_suffix(1);
    if (significant.size() >= 3) {
        const std::string spelled = spell_digits(decimals);
        if (whole.empty()) return "point " + spelled + " " + std::string(cur.majorOther);
        const auto v = parseI64(whole);
        if (!v) return std::nullopt;
        return amount_words(*v) + " point " + spelled + " " + std::string(cur.majorOther);
    }
    return parse_dollars_cents(whole, decimals, cur);
}

}  // namespace

std::string amount_words(std::int64_t n) {
    if (n <= 0) return number_to_words(n);
    if (n < 1000) return number_to_words_and(static_cast<u128>(n));
    const std::int64_t r = n % 1000;
    const std::string head = number_to_words(n - r);
    if (r == 0) return head;
    if (r >= 100) return head + " " + number_to_words_and(static_cast<u128>(r));
    return head + " and " + number_to_words(r);
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty()) return std::nullopt;

    if (const std::size_t slash = t.find('/'); slash != std::string_view::npos) {
        const std::string_view unit = trim(t.substr(slash + 1));
        for (const auto& [key, word] : kRates) {
            if (unit != key) continue;
            if (auto reading = parse(trim(t.substr(0, slash)))) return *reading + " per " + std::string(word);
            break;
        }
    }

    const Currency* cur = nullptr;
    for (const Currency& c : kCurrencies) {
        if (t.starts_with(c.prefix)) {
            cur = &c;
            break;
        }
    }
    if (cur == nullptr) return std::nullopt;
    const std::string_view amount = trim(t.substr(cur->prefix.size()));
    if (amount.empty()) return std::nullopt;

    std::string_view number;
    const std::string_view scale = findScale(amount, number);
    if (scale.empty()) return plainAmount(amount, *cur);

    const std::string tail = " " + std::string(scale) + " " + std::string(cur->majorOther);
    if (number.find('.') != std::string_view::npos) {
        const auto pieces = splitAt(number, '.');
        if (pieces.size() != 2) return plainAmount(number, *cur);
        if (pieces[0].empty()) return std::nullopt;
        const auto whole = parseI64(pieces[0]);
        if (!whole) return std::nullopt;
        const std::string fraction = spell_digits(pieces[1]);
        // "$5. million": no digits after the point, so there is nothing to say for it.
        if (fraction.empty()) return std::nullopt;
        return number_to_words(*whole) + " point " + fraction + tail;
    }
    const auto value = parseI64(removeChar(number, ','));
    if (!value) return std::nullopt;
    return number_to_words(*value) + tail;
}

}  // namespace lexnorm::tn::en::money
