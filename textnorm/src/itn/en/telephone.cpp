#include "itn/en/telephone.hpp"

#include <array>
#include <vector>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"

namespace lexnorm::itn::en::telephone {

namespace {

using cardinal::words_to_int64;

constexpr std::array<std::string_view, 10> TEENS{"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                 "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> TENS{"twenty", "thirty", "forty", "fifty",
                                               "sixty", "seventy", "eighty", "ninety"};
constexpr std::array<std::string_view, 10> SCALES{"hundred",     "thousand",    "million",    "billion", "trillion",
                                                  "quadrillion", "quintillion", "sextillion", "lakh",    "crore"};
constexpr std::array<std::string_view, 8> ABBREVIATIONS{"rx", "rtx", "gtx", "amd", "cpu", "gpu", "usb", "hdmi"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& set, std::string_view w) {
    for (auto x : set)
        if (x == w) return true;
    return false;
}

bool is_telephone_word(std::string_view w) {
    return word_to_digit(w) || w == "double" || w == "triple" || is_teen_word(w) || is_tens_word(w);
}

bool is_letter_word(std::string_view w) { return w.size() == 1 && w[0] >= 'a' && w[0] <= 'z' && w[0] != 'o'; }

std::optional<std::string> value_text(std::string_view t) {
    if (auto v = words_to_int64(t)) return text::decimal(*v);
    return std::nullopt;
}

std::string format_digits(const std::string& d, bool had_plus) {
    const std::size_t n = d.size();
    if (n == 3) return d;
    if (n == 7) return d.substr(0, 3) + "-" + d.substr(3);
    if (n == 10) return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
    if (n == 11) return d.substr(0, 1) + " " + d.substr(1, 3) + "-" + d.substr(4, 3) + "-" + d.substr(7);
    if (n >= 12) return d.substr(0, 3) + " " + d.substr(3, 4) + " " + d.substr(7, n - 11) + " " + d.substr(n - 4);
    if (n >= 4) return d.substr(0, 3) + "-" + d.substr(3);
    (void)had_plus;
    return d;
}

// One piece of a dotted number read as digits.
std::optional<std::string> dotted_piece(std::string_view piece) {
    auto w = text::words(piece);
    std::string out;
    for (std::size_t k = 0; k < w.size();) {
        if (w.at(k) == "double" && k + 1 < w.size()) {
            if (auto d = word_to_digit(w.at(k + 1))) {
                out += std::string(2, *d);
                k += 2;
                continue;
            }
            if (auto v = value_text(w.at(k + 1))) {
                out += *v + *v;
                k += 2;
                continue;
            }
        }
        if (auto d = word_to_digit(w.at(k))) {
            out += *d;
            ++k;
            continue;
        }
        if (k + 1 < w.size()) {
            if (auto v = value_text(w.at(k) + " " + w.at(k + 1))) {
                out += *v;
                k += 2;
                continue;
            }
        }
        if (auto v = value_text(w.at(k))) out += *v;
        ++k;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> dotted_number(std::string_view t) {
    auto pieces = text::split_all(t, " dot ");
    if (pieces.size() < 2) return std::nullopt;
    std::string out;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        auto digits = dotted_piece(pieces.at(k));
        if (!digits) return std::nullopt;
        if (k) out += '.';
        out += *digits;
    }
    return out;
}

std::optional<std::string> social_security(std::string_view original, std::string_view t) {
    std::size_t p = t.find("ssn");
    // The label as it was spoken; the offsets agree when lower-casing kept the length.
    std::string label = original.size() == t.size() ? std::string(original.substr(p, 3)) : "ssn";
    std::string_view rest = text::trim_start(t.substr(p + 3));
    if (rest.starts_with("is ")) rest.remove_prefix(3);
    auto digits = parse_digit_sequence_with_double(rest);
    if (!digits || digits->size() < 9) return std::nullopt;
    std::string number = digits->substr(0, 3) + "-" + digits->substr(3, 2) + "-" + digits->substr(5, 4);
    if (p == 0) return label + " is " + number;
    return std::string(text::trim(t.substr(0, p))) + " " + label + " is " + number;
}

std::optional<std::string> letters_and_numbers(std::string_view input) {
    auto W = text::words(input);
    std::vector<std::string> low;
    for (const auto& w : W) low.push_back(text::lower(w));
    bool any_letter = false, any_number = false;
    for (const auto& w : low) {
        any_letter = any_letter || is_letter_word(w);
        any_number = any_number || word_to_digit(w) || is_teen_word(w) || is_tens_word(w);
    }
    if (W.size() < 2 || !any_letter || !any_number) return std::nullopt;
    bool compact = word_to_digit(low[0]).has_value();
    for (const auto& w : low)
        compact = compact && (is_letter_word(w) || word_to_digit(w) || is_teen_word(w) || is_tens_word(w));

    std::string out, group;
    bool last_number = false;
    auto ends_space = [&] { return !out.empty() && out.back() == ' '; };
    auto flush = [&] {
        if (group.empty()) return;
        bool spaced = !compact && !last_number;
        if (spaced && !out.empty() && !ends_space()) out += ' ';
        if (should_uppercase_abbrev(group)) {
            for (char& c : group) c = static_cast<char>(c - 'a' + 'A');
        }
        out += group;
        if (spaced && group != "x") out += ' ';
        group.clear();
    };
    for (std::size_t k = 0; k < W.size();) {
        const std::string& w = low.at(k);
        if (is_letter_word(w)) {
            group += w;
            ++k;
            continue;
        }
        flush();
        const std::string* w2 = k + 1 < W.size() ? &low.at(k + 1) : nullptr;
        auto tens = cardinal::tens_value(w);
        auto ones = cardinal::ones_value(w);
        if (tens && w2 && is_tens_word(*w2)) {
            out += text::decimal((*tens / 10) * 1000 + *cardinal::tens_value(*w2));
            k += 2;
        } else if (is_teen_word(w) && w2 && is_tens_word(*w2)) {
            out += text::decimal(*ones * 100 + *cardinal::tens_value(*w2));
            k += 2;
        } else if (auto pair = tens && w2 ? words_to_int64(w + " " + *w2) : std::nullopt; pair && *pair > *tens) {
            out += text::decimal(*pair);
            k += 2;
        } else if (auto d = word_to_digit(w)) {
            out += *d;
            ++k;
        } else if (auto v = words_to_int64(w); v && *v >= 10 && *v <= 99) {
            out += text::decimal(*v);
            ++k;
        } else {
            if (!out.empty() && !ends_space()) out += ' ';
            out += W.at(k);
            last_number = false;
            ++k;
            continue;
        }
        last_number = true;
    }
    if (!group.empty()) {
        if (should_uppercase_abbrev(group))
            for (char& c : group) c = static_cast<char>(c - 'a' + 'A');
        out += group;
    }
    if (out.empty() || out == input) return std::nullopt;
    return out;
}

}  // namespace

std::optional<char> word_to_digit(std::string_view w) { return cardinal::single_digit_char(w); }
bool is_teen_word(std::string_view w) { return in(TEENS, w); }
bool is_tens_word(std::string_view w) { return in(TENS, w); }
bool should_uppercase_abbrev(std::string_view letters) { return in(ABBREVIATIONS, letters); }

bool has_scale_words(std::string_view t) {
    for (const auto& w : text::words(t))
        if (in(SCALES, w)) return true;
    return false;
}

std::optional<std::string> parse_digit_sequence_with_double(std::string_view t) {
    auto w = text::words(t);
    std::string out;
    for (std::size_t k = 0; k < w.size();) {
        if (w.at(k) == "double" && k + 1 < w.size()) {
            if (auto d = word_to_digit(w.at(k + 1))) {
                out += std::string(2, *d);
                k += 2;
                continue;
            }
            if (auto v = value_text(w.at(k + 1))) {
                out += *v + *v;
                k += 2;
                continue;
            }
        }
        if (w.at(k) == "triple" && k + 1 < w.size()) {
            if (auto d = word_to_digit(w.at(k + 1))) {
                out += std::string(3, *d);
                k += 2;
                continue;
            }
        }
        if (auto d = word_to_digit(w.at(k))) {
            out += *d;
            ++k;
            continue;
        }
        if (auto v = words_to_int64(w.at(k))) {
            if (k + 1 < w.size()) {
                if (auto two = words_to_int64(w.at(k) + " " + w.at(k + 1)); two && *two != *v) {
                    out += text::decimal(*two);
                    k += 2;
                    continue;
                }
            }
            out += text::decimal(*v);
        }
        ++k;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> parse_phone_number(std::string_view t) {
    bool plus = false;
    std::optional<std::string> code;
    std::string rest(t);
    if (t.size() > 4 && t.starts_with("plus ")) {
        plus = true;
        auto W = text::words(t.substr(5));
        std::size_t used = 0;
        if (W.size() >= 2 && is_tens_word(W[0])) {
            if (auto v = words_to_int64(W[0] + " " + W[1]); v && *v >= 10 && *v <= 999) {
                code = text::decimal(*v);
                used = 2;
            }
        }
        if (!code && !W.empty() && word_to_digit(W[0])) {
            // Code 1 (North America) is followed by ten digits: "plus one four one five ..." is
            // +1 415-..., not +14 155-...
            const auto northAmerican = [&] {
                if (W[0] != "one") return false;
                const auto after = parse_digit_sequence_with_double(text::join(W, 1));
                return after && after->size() == 10;
            };
            if (W.size() >= 2 && word_to_digit(W[1]) && !northAmerican()) {
                code = std::string{*word_to_digit(W[0]), *word_to_digit(W[1])};
                used = 2;
            } else {
                code = std::string{*word_to_digit(W[0])};
                used = 1;
            }
        } else if (!code && !W.empty() && is_tens_word(W[0])) {
            if (auto v = words_to_int64(W[0]); v && *v >= 10 && *v <= 99) {
                code = text::decimal(*v);
                used = 1;
            }
        }
        if (code) rest = text::join(W, used);
    }
    auto digits = parse_digit_sequence_with_double(rest);
    if (!digits) return std::nullopt;
    if (!plus && digits->size() < 3) return std::nullopt;
    std::string formatted = format_digits(*digits, plus);
    if (code) return "+" + *code + " " + formatted;
    return formatted;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string lowered = text::lower(input);
    const std::string_view T = text::trim(lowered);
    if (text::contains(T, ",")) return std::nullopt;
    if (text::contains(T, " point ")) return std::nullopt;
    if (text::contains(T, " dot ")) return dotted_number(T);
    if (text::contains(T, "ssn")) return social_security(text::trim(input), T);
    if (auto code = letters_and_numbers(input)) return code;
    bool telephone = false;
    for (const auto& w : text::words(T)) telephone = telephone || is_telephone_word(w);
    if (!telephone) return std::nullopt;
    if (has_scale_words(T)) return std::nullopt;
    return parse_phone_number(T);
}

}  // namespace lexnorm::itn::en::telephone
