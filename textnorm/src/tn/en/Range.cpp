#include "tn/en/Range.hpp"

#include "tn/en/Date.hpp"
#include "tn/en/Measure.hpp"
#include "tn/en/Money.hpp"
#include "tn/en/Time.hpp"

#include <algorithm>

namespace lexnorm::tn::en::range {
namespace {

struct Sides {
    std::string_view left, right;
};

std::optional<Sides> splitAtFirst(std::string_view t, char c) {
    const std::size_t p = t.find(c);
    if (p == std::string_view::npos) return std::nullopt;
    Sides s{trim(t.substr(0, p)), trim(t.substr(p + 1))};
    if (s.left.empty() || s.right.empty()) return std::nullopt;
    return s;
}

// The mark between the two sides of a range: a hyphen or an en dash ("10–20"). A hyphen that
// opens the text is the left side's minus sign ("-5-10").
std::optional<Sides> splitAtDash(std::string_view t) {
    const std::size_t hyphen = t.find('-', 1);
    const std::size_t dash = t.find("\u2013");
    const std::size_t p = std::min(hyphen, dash);
    if (p == std::string_view::npos) return std::nullopt;
    const std::size_t width = p == dash ? std::string_view("\u2013").size() : 1;
    Sides s{trim(t.substr(0, p)), trim(t.substr(p + width))};
    if (s.left.empty() || s.right.empty()) return std::nullopt;
    return s;
}

// One side of a number range: a whole number, a fraction ("1/2-3") or an ordinal ("1st-3rd").
Answer quantity(std::string_view side) {
    if (auto c = cardinal::parse(side)) return c;
    if (auto f = fraction::parse(side)) return f;
    return ordinal::parse(side);
}

// The hour before a time that carries the period for both ("5-7pm"): digits of 1 to 24.
Answer bareHour(std::string_view side) {
    if (!allDigits(side)) return std::nullopt;
    const auto h = parseDigitsU32(side);
    if (!h || *h < 1 || *h > 24) return std::nullopt;
    return number_to_words(*h);
}

bool startsWithCurrency(std::string_view s) {
    for (std::string_view sign : {"$", "\u00A3", "\u00A5", "\u20A9", "\u20AC"})
        if (s.starts_with(sign)) return true;
    return false;
}

// 555-1234: three digits, a hyphen and four digits is a local telephone number, the form in which
// the library writes seven spoken digits, and the telephone reader speaks it digit by digit. An
// exchange never starts with 0 or 1, and a range ends on a number written without a leading zero,
// mostly a round one, so 100-1000, 199-2000 and 200-1500 stay ranges while 555-0100 is a number.
bool isLocalNumber(std::string_view t) {
    if (t.size() != 8 || t.at(0) < '2' || t.at(3) != '-') return false;
    const std::string_view exchange = t.substr(0, 3), line = t.substr(4);
    return allDigits(exchange) && allDigits(line) && (line.front() == '0' || !line.ends_with("00"));
}

// 1980s, '80s: digits and a final "s", after at most one leading apostrophe.
bool isDecadeText(std::string_view s) {
    if (s.starts_with("'")) s.remove_prefix(1);
    if (s.size() < 2 || s.back() != 's') return false;
    return allDigits(s.substr(0, s.size() - 1));
}

}  // namespace

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);

    if (t.size() > 3 && t.starts_with("mid-")) {
        if (auto d = date::parse(t.substr(4))) return "mid " + *d;
        return std::nullopt;
    }

    if (const auto s = splitAtFirst(t, '+')) {
        const auto l = cardinal::parse(s->left), r = cardinal::parse(s->right);
        if (!l || !r) return std::nullopt;
        return *l + " plus " + *r;
    }

    if (const auto s = splitAtFirst(t, 'x')) {
        const auto l = cardinal::parse(s->left), r = cardinal::parse(s->right);
        if (l && r) return *l + " x " + *r;
    }

    const auto s = splitAtDash(t);
    if (!s) return std::nullopt;
    const std::string_view left = s->left, right = s->right;

    if (startsWithCurrency(left) && startsWithCurrency(right)) {
        const auto l = money::parse(left), r = money::parse(right);
        if (!l || !r) return std::nullopt;
        return *l + " to " + *r;
    }
    {
        const auto l = time::parse(left), r = time::parse(right);
        if (l && r) return *l + " to " + *r;
        if (const auto h = bareHour(left); h && r) return *h + " to " + *r;
    }
    if (const auto m = measure::parse(right)) {
        const auto l = quantity(left);
        if (!l) return std::nullopt;
        return *l + " to " + *m;
    }
    if (isDecadeText(left) && isDecadeText(right)) {
        const auto l = date::parse(left), r = date::parse(right);
        if (!l || !r) return std::nullopt;
        return *l + " to " + *r;
    }
    if (left.size() == 4 && allDigits(left) && allDigits(right)) {
        const std::string l = date::verbalize_year(*parseDigitsU32(left));
        Answer r;
        if (right.size() == 4) r = date::verbalize_year(*parseDigitsU32(right));
        else r = cardinal::parse(right);
        if (!r) return std::nullopt;
        return l + " to " + *r;
    }
    if (isLocalNumber(t)) return std::nullopt;
    const auto l = quantity(left), r = quantity(right);
    if (!l || !r) return std::nullopt;
    return *l + " - " + *r;
}

}  // namespace lexnorm::tn::en::range
