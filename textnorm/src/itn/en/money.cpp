#include <array>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"
#include "itn/en/money_measure.hpp"

namespace lexnorm::itn::en {

namespace {

using cardinal::words_to_int64;

constexpr std::array<std::string_view, 3> SCALES{"trillion", "billion", "million"};

std::optional<char> digit_word(std::string_view w) {
    if (w == "zero" || w == "o" || w == "oh") return '0';
    return cardinal::single_digit_char(w);
}

std::string dollars_and_cents(std::int64_t dollars, std::int64_t cents) {
    return "$" + text::decimal(dollars) + "." + text::zero_pad(cents, 2);
}

}  // namespace

namespace money {

std::optional<std::int64_t> parse_money_number(std::string_view t) {
    auto w = text::words(t);
    if (w.size() >= 2 && w.back() == "hundred") {
        if (auto v = words_to_int64(text::join(w, 0, w.size() - 1))) {
            std::int64_t out;
            if (!__builtin_mul_overflow(*v, 100, &out)) return out;
        }
    }
    if (w.size() >= 2 && cardinal::single_digit_char(w[0]) && w[0] != "zero" && w[0] != "o" && w[0] != "oh") {
        auto d = words_to_int64(w[0]);
        auto r = words_to_int64(text::join(w, 1));
        if (d && r && *r >= 10 && *r <= 99) return *d * 100 + *r;
    }
    return words_to_int64(t);
}

std::optional<std::string> parse_decimal_digits(std::string_view t) {
    std::string out;
    for (const auto& w : text::words(t)) {
        auto d = digit_word(w);
        if (!d) return std::nullopt;
        out += *d;
    }
    return out;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view S = text::trim(input);
    const std::string Ls = text::lower(S);
    const std::string_view L = Ls;
    if (L == "one dollars") return std::nullopt;

    // Won, yen and yuan with a scale word.
    for (std::string_view currency : {"won", "yen", "yuan"}) {
        bool decided = false;
        for (auto scale : SCALES) {
            std::string ending = " " + std::string(scale) + " " + std::string(currency);
            if (!L.ends_with(ending)) continue;
            decided = true;
            std::string_view r = text::strip_trailing_all(L, ending);
            if (currency == "yuan") {
                auto pieces = text::split_all(r, " point ");
                if (text::contains(r, " point ") && pieces.size() == 2) {
                    auto i = words_to_int64(pieces[0]);
                    auto d = parse_decimal_digits(pieces[1]);
                    if (i && d) return text::decimal(*i) + "." + *d + " " + std::string(scale) + " yuan";
                    break;
                }
                if (auto v = words_to_int64(r)) return text::decimal(*v) + " " + std::string(scale) + " yuan";
            } else if (auto v = words_to_int64(r)) {
                return std::string(currency == "won" ? "\u20A9" : "\u00A5") + text::decimal(*v) + " " + std::string(scale);
            }
            break;
        }
        if (decided) break;
    }

    // Dollars with a scale word.
    for (auto scale : SCALES) {
        std::string ending = " " + std::string(scale) + " dollars";
        if (!L.ends_with(ending)) continue;
        std::string_view n = L.substr(0, L.size() - ending.size());
        std::string written(S.substr(n.size() + 1, scale.size()));
        if (S.size() != L.size()) written = scale;
        if (text::contains(n, " point ")) {
            auto pieces = text::split_all(n, " point ");
            if (pieces.size() == 2) {
                auto i = words_to_int64(pieces[0]);
                auto d = parse_decimal_digits(pieces[1]);
                if (i && d) return "$" + text::decimal(*i) + "." + *d + " " + written;
            }
        } else if (auto v = words_to_int64(n)) {
            return "$" + text::decimal(*v) + " " + written;
        }
        break;
    }

    // Dollars with a decimal point.
    bool decimal_tried = false;
    if (L.size() >= 8 && L.ends_with(" dollars") && text::contains(L, " point ")) {
        std::string_view n = text::strip_trailing_all(L, " dollars");
        std::size_t p = n.find(" point ");
        if (p != std::string_view::npos) {
            decimal_tried = true;
            auto i = words_to_int64(n.substr(0, p));
            auto d = parse_decimal_digits(n.substr(p + 7));
            if (i && d) return "$" + text::decimal(*i) + "." + *d;
        }
    }
    if (!decimal_tried && L.size() >= 14 && L.starts_with("point ") && L.ends_with(" dollars")) {
        // Cents need at least one digit word: "point  dollars" is no amount.
        if (auto d = parse_decimal_digits(L.substr(6, L.size() - 6 - 8)); d && !d->empty()) return "$." + *d;
    }

    // Dollars and cents.
    auto with_cents = [&]() -> std::optional<std::string> {
        for (std::string_view phrase : {" united states dollars and ", " dollar and ", " dollars and "}) {
            std::size_t p = L.find(phrase);
            if (p == std::string_view::npos) continue;
            std::string_view rest = L.substr(p + phrase.size());
            if (!rest.ends_with(" cents") && !rest.ends_with(" cent")) continue;
            std::string_view c = text::strip_trailing_all(text::strip_trailing_all(rest, " cents"), " cent");
            auto dollars = words_to_int64(L.substr(0, p));
            auto cents = words_to_int64(c);
            // Cents run from 0 to 99; a larger count is no amount.
            if (dollars && cents && *cents <= 99) return dollars_and_cents(*dollars, *cents);
            return std::nullopt;
        }
        // "five dollars fifty", and in the singular "one dollar fifty".
        std::string_view unit = " dollars ";
        std::size_t p = L.find(unit);
        if (p == std::string_view::npos) {
            unit = " dollar ";
            p = L.find(unit);
        }
        if (p == std::string_view::npos) return std::nullopt;
        std::string_view rest = L.substr(p + unit.size());
        auto dollars = words_to_int64(L.substr(0, p));
        if (unit == " dollar " && dollars != 1) return std::nullopt;
        if (rest.ends_with(" cents")) {
            auto cents = words_to_int64(text::strip_trailing_all(rest, " cents"));
            if (dollars && cents && *cents <= 99) return dollars_and_cents(*dollars, *cents);
            return std::nullopt;
        }
        auto cents = words_to_int64(rest);
        if (dollars && cents && *cents >= 1 && *cents <= 99) return dollars_and_cents(*dollars, *cents);
        return std::nullopt;
    };
    if (auto r = with_cents()) return r;

    // Plain amounts.
    if (L == "one dollar") return std::string("$1");
    if (L.ends_with(" dollar")) {
        if (auto v = parse_money_number(text::strip_trailing_all(L, " dollar"))) return "$" + text::decimal(*v);
    } else if (L.ends_with(" dollars")) {
        if (auto v = parse_money_number(text::strip_trailing_all(L, " dollars"))) return "$" + text::decimal(*v);
    }
    if (L == "one cent") return std::string("$0.01");
    if (L.size() > 5 && L.ends_with(" cents")) {
        auto v = words_to_int64(text::strip_trailing_all(L, " cents"));
        if (v && *v <= 99) return "$0." + text::zero_pad(*v, 2);
    }
    return std::nullopt;
}

}  // namespace money

}  // namespace lexnorm::itn::en
