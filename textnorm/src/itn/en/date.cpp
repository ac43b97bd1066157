#include <array>
#include <vector>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"
#include "itn/en/date_time.hpp"

namespace lexnorm::itn::en::date {

namespace {

using cardinal::words_to_int64;

constexpr std::array<std::string_view, 12> MONTHS{"january", "february", "march",     "april",
                                                  "may",     "june",     "july",      "august",
                                                  "september", "october", "november", "december"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> QUARTERS{{
    {"first quarter of", "Q1"}, {"second quarter of", "Q2"}, {"third quarter of", "Q3"}, {"fourth quarter of", "Q4"},
}};

constexpr std::array<std::string_view, 4> ERAS{" b c", " bc", " a d", " ad"};

constexpr std::array<std::pair<std::string_view, int>, 8> DECADES{{
    {"twenties", 20}, {"thirties", 30}, {"forties", 40}, {"fifties", 50},
    {"sixties", 60}, {"seventies", 70}, {"eighties", 80}, {"nineties", 90},
}};

constexpr std::array<std::pair<std::string_view, int>, 12> CENTURIES{{
    {"ten", 10}, {"eleven", 11}, {"twelve", 12}, {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15},
    {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}, {"twenty", 20}, {"twenty one", 21},
}};

constexpr std::array<std::pair<std::string_view, int>, 10> YEAR_CENTURIES{{
    {"eleven", 1100}, {"twelve", 1200}, {"thirteen", 1300}, {"fourteen", 1400}, {"fifteen", 1500},
    {"sixteen", 1600}, {"seventeen", 1700}, {"eighteen", 1800}, {"nineteen", 1900}, {"twenty", 2000},
}};

constexpr std::array<std::string_view, 10> TEENS{"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                 "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> TENS{"twenty", "thirty", "forty", "fifty",
                                               "sixty", "seventy", "eighty", "ninety"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view w) {
    for (auto x : set)
        if (x == w) return true;
    return false;
}

template <std::size_t N>
std::optional<int> value_of(const std::array<std::pair<std::string_view, int>, N>& table, std::string_view w) {
    for (const auto& [k, v] : table)
        if (k == w) return v;
    return std::nullopt;
}

std::optional<std::int64_t> plus(std::int64_t base, std::optional<std::int64_t> v) {
    std::int64_t out;
    if (!v || __builtin_add_overflow(base, *v, &out)) return std::nullopt;
    return out;
}

// The day of month of a spoken ordinal: the digits of its written form.
std::optional<std::string> parse_day_of_month(std::string_view d) {
    auto ord = ordinal::parse(d);
    if (!ord) return std::nullopt;
    std::string day;
    for (char c : *ord)
        if (c >= '0' && c <= '9') day += c;
    return day;
}

}  // namespace

std::optional<std::string> find_month(std::string_view word) {
    if (in(MONTHS, word)) return std::string(word);
    return std::nullopt;
}

std::optional<std::int64_t> parse_year_number(std::string_view t) {
    auto w = text::words(t);
    if (w.empty()) return std::nullopt;
    if (t.size() >= 12 && t.starts_with("two thousand")) {
        std::string_view rest = text::trim(t.substr(12));
        rest = text::trim(text::strip_leading_all(rest, "and "));
        if (rest.empty()) return 2000;
        return plus(2000, words_to_int64(rest));
    }
    if (t.size() >= 12 && t.starts_with("one thousand")) {
        std::string_view rest = text::trim(t.substr(12));
        if (rest.empty()) return 1000;
        return plus(1000, words_to_int64(rest));
    }
    if (w.size() >= 2) {
        if (auto c = value_of(YEAR_CENTURIES, w[0])) {
            std::string r = text::join(w, 1);
            // After "oh" comes the last digit of the year alone: "nineteen oh five" is 1905, and
            // "twenty oh five two" (2005, then a count) is no year.
            const auto last_digit = [](std::optional<std::int64_t> v) {
                return v && *v < 10 ? v : std::nullopt;
            };
            if (r.size() >= 3 && r.starts_with("oh "))
                return plus(*c, last_digit(words_to_int64(std::string_view(r).substr(3))));
            if (r.starts_with("o ")) return plus(*c, last_digit(words_to_int64(std::string_view(r).substr(2))));
            if (auto v = words_to_int64(r); v && *v < 100) return *c + *v;
        }
    }
    auto v = words_to_int64(t);
    if (v && *v >= 100 && *v <= 9999) return v;
    return std::nullopt;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view O = text::trim(input);
    const std::string L = text::lower(O);
    const std::string_view Lv = L;

    // Quarter of a year.
    for (const auto& [phrase, label] : QUARTERS) {
        if (Lv.size() > phrase.size() && Lv.starts_with(phrase) && Lv[phrase.size()] == ' ') {
            if (auto y = parse_year_number(Lv.substr(phrase.size() + 1)))
                return std::string(label) + " " + text::decimal(*y);
            break;
        }
    }

    // Era.
    for (auto era : ERAS) {
        if (!Lv.ends_with(era)) continue;
        std::string_view p = Lv.substr(0, Lv.size() - era.size());
        std::string letters;
        for (char c : era)
            if (c != ' ') letters += static_cast<char>(c - 'a' + 'A');
        auto pw = text::words(p);
        // A whole number is that year ("forty four b c" is 44BC, "five hundred a d" 500AD);
        // otherwise two words say the hundreds and the rest ("nineteen ninety nine b c").
        std::optional<std::int64_t> number = words_to_int64(p);
        if (!number && pw.size() >= 2) {
            auto a = words_to_int64(pw[0]);
            auto b = words_to_int64(text::join(pw, 1));
            if (a && *a >= 1 && *a <= 99 && b && *b >= 0 && *b <= 99) number = *a * 100 + *b;
        }
        if (number) return text::decimal(*number) + letters;
        break;
    }

    // Decade.
    for (const auto& [word, value] : DECADES) {
        if (!Lv.ends_with(word)) continue;
        std::string_view c = text::trim(Lv.substr(0, Lv.size() - word.size()));
        if (c.empty()) return text::decimal(value) + "s";
        if (auto century = value_of(CENTURIES, c)) return text::decimal(*century) + text::decimal(value) + "s";
        break;
    }

    const auto OW = text::words(O);
    // The day of a month after "the".
    if (Lv.starts_with("the ")) {
        auto pieces = text::split_all(Lv.substr(4), " of ");
        if (pieces.size() == 2) {
            auto day = parse_day_of_month(pieces[0]);
            auto mw = text::words(pieces[1]);
            if (day && !mw.empty() && find_month(mw[0])) {
                std::string month = mw[0];
                for (const auto& o : OW)
                    if (text::lower(o) == mw[0]) {
                        month = o;
                        break;
                    }
                if (mw.size() == 1) return *day + " " + month;
                if (auto y = parse_year_number(text::join(mw, 1))) return *day + " " + month + " " + text::decimal(*y);
            }
        }
    }

    const auto W = text::words(Lv);
    if (W.size() >= 2 && find_month(W[0])) {
        const std::string& month = OW.empty() ? W[0] : OW[0];
        // Month and year.
        if (auto y = parse_year_number(text::join(W, 1))) return month + " " + text::decimal(*y);
        // Month and day, with an optional year.
        for (std::size_t k = 1; k <= 3 && k < W.size(); ++k) {
            auto day = parse_day_of_month(text::join(W, 1, 1 + k));
            if (!day) continue;
            if (1 + k == W.size()) return month + " " + *day;
            if (auto y = parse_year_number(text::join(W, 1 + k))) return month + " " + *day + " " + text::decimal(*y);
        }
        if (auto d = words_to_int64(W[1]); d && *d >= 1 && *d <= 31) {
            if (W.size() == 2) return month + " " + text::decimal(*d);
            if (auto y = parse_year_number(text::join(W, 2))) return month + " " + text::decimal(*d) + " " + text::decimal(*y);
        }
    }

    // A year alone.
    if (Lv.size() >= 12 && (Lv.starts_with("two thousand") || Lv.starts_with("one thousand"))) {
        if (auto y = parse_year_number(Lv)) return text::decimal(*y);
        return std::nullopt;
    }
    if (W.size() == 2) {
        // "twenty" takes a teen or a tens word: "twenty ten", "twenty twenty", "twenty thirty".
        bool accepted = (W[0] == "twenty" && (in(TEENS, W[1]) || in(TENS, W[1]))) ||
                        (in(TEENS, W[0]) && W[0] != "ten" && (in(TEENS, W[1]) || in(TENS, W[1])));
        if (accepted) {
            if (auto y = parse_year_number(Lv)) return text::decimal(*y);
        }
        return std::nullopt;
    }
    if (W.size() >= 3 && ((in(TEENS, W[0]) && W[0] != "ten") || W[0] == "twenty")) {
        if (auto y = parse_year_number(Lv)) return text::decimal(*y);
    }
    return std::nullopt;
}

}  // namespace lexnorm::itn::en::date
