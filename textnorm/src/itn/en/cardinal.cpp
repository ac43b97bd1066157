#include "itn/en/cardinal.hpp"

#include <array>
#include <span>
#include <utility>

namespace lexnorm::itn::en {

namespace {

using text::i128;

template <class V, std::size_t N>
std::optional<V> lookup(const std::array<std::pair<std::string_view, V>, N>& table, std::string_view word) {
    for (const auto& [w, v] : table)
        if (w == word) return v;
    return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, std::int64_t>, 20> ONES{{
    {"zero", 0}, {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5}, {"six", 6},
    {"seven", 7}, {"eight", 8}, {"nine", 9}, {"ten", 10}, {"eleven", 11}, {"twelve", 12},
    {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17},
    {"eighteen", 18}, {"nineteen", 19},
}};

constexpr std::array<std::pair<std::string_view, std::int64_t>, 8> TENS{{
    {"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fifty", 50}, {"sixty", 60}, {"seventy", 70},
    {"eighty", 80}, {"ninety", 90},
}};

constexpr i128 pow10(int n) {
    i128 v = 1;
    for (int k = 0; k < n; ++k) v *= 10;
    return v;
}

constexpr std::array<std::pair<std::string_view, i128>, 10> SCALES{{
    {"hundred", 100}, {"thousand", 1000}, {"million", pow10(6)}, {"billion", pow10(9)},
    {"trillion", pow10(12)}, {"quadrillion", pow10(15)}, {"quintillion", pow10(18)},
    {"sextillion", pow10(21)}, {"lakh", 100000}, {"crore", 10000000},
}};

constexpr std::array<std::pair<std::string_view, std::int64_t>, 20> ORDINAL_ONES{{
    {"zeroth", 0}, {"first", 1}, {"second", 2}, {"third", 3}, {"fourth", 4}, {"fifth", 5},
    {"sixth", 6}, {"seventh", 7}, {"eighth", 8}, {"ninth", 9}, {"tenth", 10}, {"eleventh", 11},
    {"twelfth", 12}, {"thirteenth", 13}, {"fourteenth", 14}, {"fifteenth", 15}, {"sixteenth", 16},
    {"seventeenth", 17}, {"eighteenth", 18}, {"nineteenth", 19},
}};

constexpr std::array<std::pair<std::string_view, std::int64_t>, 8> ORDINAL_TENS{{
    {"twentieth", 20}, {"thirtieth", 30}, {"fortieth", 40}, {"fiftieth", 50}, {"sixtieth", 60},
    {"seventieth", 70}, {"eightieth", 80}, {"ninetieth", 90},
}};

constexpr std::array<std::pair<std::string_view, std::int64_t>, 4> ORDINAL_SCALES{{
    {"hundredth", 100}, {"thousandth", 1000}, {"millionth", 1000000}, {"billionth", 1000000000},
}};

bool add(i128& acc, i128 v) { return !__builtin_add_overflow(acc, v, &acc); }
bool mul(i128& acc, i128 v) { return !__builtin_mul_overflow(acc, v, &acc); }

bool is_scale_word(std::string_view w) { return lookup(SCALES, w).has_value(); }

bool is_number_word(std::string_view w) {
    return lookup(ONES, w) || lookup(TENS, w) || is_scale_word(w);
}

// Lower-cased words without the "a" and "and" that belong to the number: "a" only as the
// first word before a scale word ("a hundred"), "and" only between a scale word and a
// number word ("two hundred and five"). An "a" or "and" anywhere else is a word of its
// own, so the text is no number at all.
std::optional<std::vector<std::string>> content_words(std::string_view t) {
    const auto all = text::words(text::lower(t));
    std::vector<std::string> out;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::string& w = all.at(k);
        if (w == "a") {
            if (k != 0 || k + 1 >= all.size() || !is_scale_word(all.at(k + 1))) return std::nullopt;
            continue;
        }
        if (w == "and") {
            if (k == 0 || k + 1 >= all.size() || !is_scale_word(all.at(k - 1)) || !is_number_word(all.at(k + 1)))
                return std::nullopt;
            continue;
        }
        out.push_back(w);
    }
    return out;
}

bool all_single_digits(std::span<const std::string> w) {
    for (const auto& x : w)
        if (!cardinal::single_digit_char(x)) return false;
    return true;
}

// A string of ASCII digits as a number; nothing when it does not fit.
std::optional<i128> digit_string_value(std::string_view digits) {
    i128 v = 0;
    for (char c : digits)
        if (!mul(v, 10) || !add(v, c - '0')) return std::nullopt;
    return v;
}

std::optional<i128> digits_of(std::span<const std::string> w) {
    std::string digits;
    for (const auto& x : w) digits += *cardinal::single_digit_char(x);
    return digit_string_value(digits);
}

// "nineteen hundred" followed by a reading of the rest nests one level per pair; a
// reading nested deeper than this has no value (it keeps the stack bounded).
constexpr int kMaxNesting = 64;

struct Nesting {
    int depth = 0;
    bool too_deep = false;
};

using Words = std::span<const std::string>;

std::optional<i128> standard_reading(Words w, Nesting& n);
std::optional<i128> grammatical_reading(Words w, Nesting& n);

std::optional<i128> outermost(std::optional<i128> v, const Nesting& n) { return n.too_deep ? std::nullopt : v; }

}  // namespace

namespace cardinal {

std::optional<std::int64_t> ones_value(std::string_view w) { return lookup(ONES, w); }
std::optional<std::int64_t> tens_value(std::string_view w) { return lookup(TENS, w); }
std::optional<Number> scale_value(std::string_view w) { return lookup(SCALES, w); }

std::optional<char> single_digit_char(std::string_view w) {
    if (w == "o" || w == "oh" || w == "zero") return '0';
    static constexpr std::array<std::string_view, 9> names{"one", "two", "three", "four", "five",
                                                           "six", "seven", "eight", "nine"};
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names.at(k) == w) return static_cast<char>('1' + k);
    return std::nullopt;
}

std::optional<Number> words_to_number(std::string_view t) {
    const auto w = content_words(t);
    if (!w) return std::nullopt;
    Nesting n;
    auto v = standard_reading(*w, n);
    return outermost(v, n);
}

std::optional<std::int64_t> words_to_int64(std::string_view t) {
    auto v = words_to_number(t);
    if (!v) return std::nullopt;
    return text::narrow64(*v);
}

std::optional<Number> grammatical_words_to_number(const std::vector<std::string>& w) {
    Nesting n;
    auto v = grammatical_reading(w, n);
    return outermost(v, n);
}

}  // namespace cardinal

namespace {

// The words are lower-cased and hold no "a" or "and".
std::optional<i128> standard_reading(Words w, Nesting& n) {
    if (w.empty()) return std::nullopt;
    if (w.size() == 1) return grammatical_reading(w, n);
    if (all_single_digits(w)) return digits_of(w);
    return grammatical_reading(w, n);
}

std::optional<i128> grammatical_reading(Words w, Nesting& n) {
    if (n.too_deep) return std::nullopt;
    if (w.size() >= 2 && w[1] == "hundred") {
        auto first_ones = lookup(ONES, w[0]);
        auto first_tens = lookup(TENS, w[0]);
        std::optional<std::int64_t> head;
        if (first_ones && *first_ones >= 11 && *first_ones <= 19) head = first_ones;
        else if (first_tens) head = first_tens;
        if (head) {
            i128 v = static_cast<i128>(*head) * 100;
            if (w.size() == 2) return v;
            if (n.depth >= kMaxNesting) {
                n.too_deep = true;
                return std::nullopt;
            }
            ++n.depth;
            auto m = standard_reading(w.subspan(2), n);
            --n.depth;
            if (n.too_deep) return std::nullopt;
            if (m) {
                if (add(v, *m)) return v;
                return std::nullopt;
            }
        }
    }
    if (w.empty()) return std::nullopt;
    // Each number word must be able to follow the one before it in one number: "twenty
    // four" and "three hundred five" are numbers, "ten thirty" and "four seven" are two.
    enum class Last { none, ones, teen, tens, hundred, scale };
    Last last = Last::none;
    i128 total = 0, current = 0, previous_scale = 0;
    for (const auto& word : w) {
        if (auto v = lookup(ONES, word)) {
            if (*v == 0) {
                if (w.size() != 1) return std::nullopt;
            } else if (*v <= 9) {
                if (last == Last::ones || last == Last::teen) return std::nullopt;
                last = Last::ones;
            } else {
                if (last == Last::ones || last == Last::teen || last == Last::tens) return std::nullopt;
                last = Last::teen;
            }
            if (!add(current, *v)) return std::nullopt;
        } else if (auto t = lookup(TENS, word)) {
            if (last == Last::ones || last == Last::teen || last == Last::tens) return std::nullopt;
            if (!add(current, *t)) return std::nullopt;
            last = Last::tens;
        } else if (word == "hundred") {
            if (last == Last::hundred || last == Last::scale || current >= 100) return std::nullopt;
            current = current > 1 ? current : 1;
            if (!mul(current, 100)) return std::nullopt;
            last = Last::hundred;
        } else if (auto s = lookup(SCALES, word); s && *s > 999) {
            if (last == Last::scale || (previous_scale != 0 && *s >= previous_scale)) return std::nullopt;
            i128 part = current > 1 ? current : 1;
            if (!mul(part, *s) || !add(total, part)) return std::nullopt;
            current = 0;
            previous_scale = *s;
            last = Last::scale;
        } else {
            return std::nullopt;
        }
    }
    if (!add(total, current)) return std::nullopt;
    return total;
}

}  // namespace

namespace cardinal {

std::optional<Number> words_to_number_aviation(std::string_view t) {
    auto words = content_words(t);
    if (!words || words.value().empty()) return std::nullopt;
    auto& w = *words;
    if (w.size() >= 2 && all_single_digits(w)) return digits_of(w);
    for (const auto& x : w)
        if (lookup(SCALES, x)) return grammatical_words_to_number(w);
    std::vector<std::int64_t> groups;
    for (std::size_t k = 0; k < w.size();) {
        if (auto tv = lookup(TENS, w.at(k))) {
            if (k + 1 < w.size()) {
                if (auto ov = lookup(ONES, w.at(k + 1)); ov && *ov >= 1 && *ov <= 9) {
                    groups.push_back(*tv + *ov);
                    k += 2;
                    continue;
                }
            }
            groups.push_back(*tv);
            ++k;
        } else if (auto ov = lookup(ONES, w.at(k))) {
            groups.push_back(*ov);
            ++k;
        } else {
            return grammatical_words_to_number(w);
        }
    }
    if (groups.size() <= 1) return grammatical_words_to_number(w);
    std::string digits;
    for (auto g : groups) digits += text::decimal(g);
    return digit_string_value(digits);
}

std::optional<std::string> parse_with_reading(std::string_view text_in, Reading reading) {
    std::string_view t = text::trim(text_in);
    std::string lt = text::lower(t);
    if (lt == "zero") return std::string(t);
    if (text::starts_upper(t) && t.find(' ') == std::string_view::npos && lt == "twelve") return std::string(t);
    bool negative = false;
    std::string_view rest = lt;
    if (rest.starts_with("minus ")) {
        negative = true;
        rest.remove_prefix(6);
    } else if (rest.starts_with("negative ")) {
        negative = true;
        rest.remove_prefix(9);
    }
    // Digits said one by one are written as they were said: the number of "zero zero seven"
    // is 7, but its written form keeps the zeros the speaker gave (a code, a room, an agent).
    std::string out;
    const auto words = content_words(rest);
    if (words && words->size() >= 2 && all_single_digits(*words)) {
        for (const auto& w : *words) out += *single_digit_char(w);
    } else {
        auto v = reading(rest);
        if (!v) return std::nullopt;
        out = text::decimal(*v);
    }
    return negative ? "-" + out : out;
}

}  // namespace cardinal

namespace ordinal {

std::optional<std::string> parse(std::string_view t) {
    auto w = text::words(text::lower(t));
    if (w.empty()) return std::nullopt;
    const std::string& last = w.back();
    std::optional<std::int64_t> v = lookup(ORDINAL_ONES, last);
    if (!v) v = lookup(ORDINAL_TENS, last);
    bool scale = false;
    if (!v) {
        v = lookup(ORDINAL_SCALES, last);
        scale = v.has_value();
    }
    if (!v) return std::nullopt;
    std::int64_t n = *v;
    if (w.size() > 1) {
        // "one hundred and first": the "and" after a scale word belongs to the ordinal.
        std::size_t head = w.size() - 1;
        if (head >= 2 && w.at(head - 1) == "and" && is_scale_word(w.at(head - 2))) --head;
        auto p = cardinal::words_to_int64(text::join(w, 0, head));
        if (!p) return std::nullopt;
        // The last word fills the places the words before it leave empty: "twenty first" and
        // "one hundred twelfth", but "one second" is a length of time and "five tenth" no number.
        if (!scale && *p % (*v < 10 ? 10 : 100) != 0) return std::nullopt;
        bool overflow = scale ? __builtin_mul_overflow(*p, *v, &n) : __builtin_add_overflow(*p, *v, &n);
        if (overflow) return std::nullopt;
    }
    std::int64_t m100 = n % 100, m10 = n % 10;
    if (m100 < 0) m100 = -m100;
    if (m10 < 0) m10 = -m10;
    const char* suffix = "th";
    if (m100 == 11 || m100 == 12 || m100 == 13) suffix = "th";
    else if (m10 == 1) suffix = "st";
    else if (m10 == 2) suffix = "nd";
    else if (m10 == 3) suffix = "rd";
    return text::decimal(n) + suffix;
}

}  // namespace ordinal

}  // namespace lexnorm::itn::en
