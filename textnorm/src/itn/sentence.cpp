#include "itn/sentence.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "custom_rules.hpp"
#include "itn/en/cardinal.hpp"
#include "itn/en/date_time.hpp"
#include "itn/en/electronic.hpp"
#include "itn/en/money_measure.hpp"
#include "itn/en/telephone.hpp"
#include "itn/en/whitelist.hpp"
#include "itn/span_chances.hpp"

namespace lexnorm {

namespace {

constexpr std::string_view SPACE = " ";

// The typographic quotation marks (‘ ’ “ ”) are edge marks like the typewriter's ", so that a
// quoted number or word is read like one in plain quotes; inside a word (don’t) ’ stays put.
bool is_edge_mark(char32_t c) {
    switch (c) {
        case '!': case '"': case '(': case ')': case ',': case '.': case ':':
        case ';': case '?': case '[': case ']': case '`': case '{': case '}':
        case 0x2018: case 0x2019: case 0x201C: case 0x201D:
            return true;
        default:
            return false;
    }
}

bool is_inner_mark(char32_t c) {
    switch (c) {
        case '!': case '\'': case '(': case ')': case '?': case '[': case ']':
        case '{': case '}': case 0x00A7: case 0x2013:
            return true;
        default:
            return false;
    }
}

bool is_closing_mark(char32_t c) {
    return c == '!' || c == ')' || c == '?' || c == ']' || c == '}' || c == 0x2013;
}

void cut_word(std::string_view word, std::string_view separator, std::vector<Pretoken>& out) {
    // Code point boundaries of the word.
    std::vector<std::size_t> starts;
    std::vector<char32_t> cps;
    for (std::size_t i = 0; i < word.size();) {
        starts.push_back(i);
        cps.push_back(text::next_code_point(word, i));
    }
    starts.push_back(word.size());
    const std::size_t n = cps.size();
    std::size_t first_token = out.size();
    auto emit = [&](std::size_t from, std::size_t to) {  // code point range
        out.push_back({std::string(word.substr(starts.at(from), starts.at(to) - starts.at(from))), std::string_view{}});
    };
    std::size_t lead = 0;
    while (lead < n && is_edge_mark(cps.at(lead))) ++lead;
    if (lead == n) {
        for (std::size_t k = 0; k < n; ++k) emit(k, k + 1);
    } else {
        std::size_t trail = n;
        while (trail > lead && is_edge_mark(cps.at(trail - 1))) --trail;
        for (std::size_t k = 0; k < lead; ++k) emit(k, k + 1);
        std::size_t run = lead;
        for (std::size_t k = lead; k < trail; ++k) {
            if (!is_inner_mark(cps.at(k))) continue;
            if (k > run) emit(run, k);
            emit(k, k + 1);
            run = k + 1;
        }
        if (trail > run) emit(run, trail);
        for (std::size_t k = trail; k < n; ++k) emit(k, k + 1);
    }
    if (out.size() > first_token) out.at(first_token).separator = separator;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a.at(i), y = b.at(i);
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

struct Candidate {
    std::size_t end;
    std::string text;
};

template <std::size_t N>
bool one_of_ci(const std::array<std::string_view, N>& set, std::string_view w) {
    for (auto s : set)
        if (equals_ascii_ci(s, w)) return true;
    return false;
}

constexpr std::array<std::string_view, 10> DAYS{"monday", "tuesday", "wednesday", "thursday", "friday",
                                                "saturday", "sunday", "today", "tomorrow", "tonight"};

// Whether the words around a span make a clock reading of it likely: a preposition of time
// just before it, or a day just before or shortly after it ("five oh two on monday").
// "from" opens a range before "to" ("from nine to five"), so it counts only for the other forms.
bool time_context(const std::vector<Pretoken>& tokens, std::size_t h, std::size_t e, bool to_form) {
    static constexpr std::array<std::string_view, 6> before{"at", "by", "until", "till", "around", "from"};
    if (h > 0) {
        const std::string_view w = tokens.at(h - 1).text;
        if (one_of_ci(DAYS, w)) return true;
        if (one_of_ci(before, w) && !(to_form && equals_ascii_ci(w, "from"))) return true;
    }
    for (std::size_t k = e; k < std::min(e + 2, tokens.size()); ++k)
        if (one_of_ci(DAYS, tokens.at(k).text)) return true;
    return false;
}

// A bare clock reading that only a time context makes a time: minutes "to" an hour ("three
// to one" is a score), an hour, "oh" and a digit ("five oh two" is a room), or an hour and a
// digit. Other forms
// carry their own sign of a time (a period, a zone, "o'clock", "quarter", "minutes", a
// leading preposition), and the parser's answer then holds more than the clock itself.
bool needs_time_context(std::string_view span, std::string_view result, bool& to_form) {
    const std::string_view r = text::trim(result);
    if (r.size() != 5 || r[2] != ':') return false;
    const auto w = text::words(text::lower(span));
    to_form = std::find(w.begin(), w.end(), "to") != w.end();
    if (to_form) {
        for (const auto& x : w)
            if (x == "quarter" || x == "min" || x == "mins" || x == "minute" || x == "minutes") return false;
        return true;
    }
    if (w.size() == 3) return w[1] == "oh" || w[1] == "o";
    // An hour and a lone digit ("one eight") is how a run of digits is read, not a clock: its
    // minutes are said "oh eight".
    static constexpr std::array<std::string_view, 9> digits{"one", "two",   "three", "four", "five",
                                                            "six", "seven", "eight", "nine"};
    return w.size() == 2 && std::find(digits.begin(), digits.end(), w[1]) != digits.end();
}

// A run of spoken digits as long as a telephone number (7, 10 or 11 digits, or a "plus" and a
// country code before at least nine) is written as one: "five five five one two three four" is
// 555-1234. Inside the run "eight hundred" is the group 800 ("one eight hundred ...", said of a
// toll-free number); "double" and "triple" repeat the digit after them. Any other word, or
// another length (a count such as "one two three"), is no telephone number here.
std::optional<std::string> spoken_phone_run(std::string_view span) {
    using namespace itn::en;
    std::string lower(text::trim(span));
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    std::vector<std::string_view> words;
    for (std::size_t p = 0; p < lower.size();) {
        const std::size_t q = std::min(lower.find(' ', p), lower.size());
        if (q > p) words.push_back(std::string_view(lower).substr(p, q - p));
        p = q + 1;
    }
    std::string digits_text;
    std::size_t digits = 0;
    bool plus = false, after_digit = false;
    auto add = [&](std::string_view w) {
        if (!digits_text.empty()) digits_text += ' ';
        digits_text += w;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words.at(i);
        const bool repeat = (w == "double" || w == "triple") && i + 1 < words.size() && telephone::word_to_digit(words.at(i + 1));
        if (i == 0 && w == "plus") {
            plus = true;
            add(w);
            after_digit = false;
        } else if (telephone::word_to_digit(w)) {
            add(w);
            ++digits;
            after_digit = true;
        } else if (repeat) {
            add(w);
            add(words[++i]);
            digits += w == "double" ? 2 : 3;
            after_digit = false;
        } else if (w == "hundred" && after_digit) {
            add("oh oh");
            digits += 2;
            after_digit = false;
        } else {
            return std::nullopt;
        }
    }
    if (plus ? digits < 9 : (digits != 7 && digits != 10 && digits != 11)) return std::nullopt;
    return telephone::parse_phone_number(digits_text);
}

// Whether a telephone run starts at token h or just after it (after "at", "call", ...) and goes
// on past token e: then the clock reading of [h, e) is only its first words ("at one eight").
bool phone_run_past(const std::vector<Pretoken>& tokens, std::size_t h, std::size_t e) {
    std::string span;
    for (std::size_t from = h; from <= h + 1 && from < e; ++from) {
        for (std::size_t end = std::min(tokens.size(), from + 16); end > e; --end) {
            span = tokens.at(from).text;
            for (std::size_t k = from + 1; k < end; ++k) {
                span += tokens.at(k).separator;
                span += tokens.at(k).text;
            }
            if (spoken_phone_run(span)) return true;
        }
    }
    return false;
}

// Whether the address read from tokens [h, e) is only the start of one: the word "at" follows
// it, and an e-mail address that starts inside the span runs on past that "at". In "me at john
// dot doe at example dot com" the address is john.doe@example.com, not me@john.doe.
bool address_runs_on(const std::vector<Pretoken>& tokens, std::size_t h, std::size_t e) {
    using namespace itn::en;
    if (e >= tokens.size() || !equals_ascii_ci(tokens.at(e).text, "at")) return false;
    std::string span;
    for (std::size_t from = h + 1; from < e; ++from) {
        for (std::size_t end = std::min(tokens.size(), from + 16); end > e + 1; --end) {
            span = tokens.at(from).text;
            for (std::size_t k = from + 1; k < end; ++k) {
                span += tokens.at(k).separator;
                span += tokens.at(k).text;
            }
            const auto r = electronic::parse(span);
            if (r && r->find('@') != std::string::npos && r->find(' ') == std::string::npos) return true;
        }
    }
    return false;
}

// The first parser of the chain that answers for a span, if any. A parser without a
// chance for the span is not asked: it would answer nothing.
std::optional<std::string> parse_span(std::string_view s, std::size_t word_count, bool aviation, bool keep_second,
                                      bool custom, const itn::Chances& c, const std::vector<Pretoken>& tokens,
                                      std::size_t h, std::size_t e) {
    using namespace itn::en;
    if (custom)
        if (auto r = custom_rules::parse(s)) return r;
    // The whole run only: a digit word ("double", "hundred") just before or after the span makes
    // it part of a longer one.
    auto digit_at = [&](std::size_t k) {
        std::string w(tokens.at(k).text);
        for (char& ch : w)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return telephone::word_to_digit(w).has_value() || w == "double" || w == "triple" || w == "hundred";
    };
    if (!aviation && c.telephone && !(h > 0 && digit_at(h - 1)) && !(e < tokens.size() && digit_at(e)))
        if (auto r = spoken_phone_run(s)) return r;
    // A lone title word ("doctor", "misses") inside a sentence is an ordinary word; the
    // whitelist writes titles only before a name, and its other phrases are longer.
    if (word_count >= 2 && c.whitelist)
        if (auto r = whitelist::parse(s)) return r;
    if (c.punctuation)
        if (auto r = punctuation::parse(s)) return r;
    if (c.money)
        if (auto r = money::parse(s)) return r;
    if (c.measure)
        if (auto r = measure::parse(s)) return r;
    if (aviation)
        if (auto r = cardinal::parse_with_reading(s, cardinal::words_to_number_aviation)) return r;
    if (c.date)
        if (auto r = date::parse(s)) return r;
    if (c.time)
        if (auto r = time::parse(s)) {
            bool to_form = false;
            if (!aviation && phone_run_past(tokens, h, e)) return std::nullopt;
            if (!needs_time_context(s, *r, to_form) || time_context(tokens, h, e, to_form)) return r;
        }
    // In a sentence an address span is the address alone: an answer that carries
    // ordinary words after it (copied from where the domain ended) is refused, so that a
    // shorter span ending with the address is taken and the words after it stay words.
    if (c.electronic)
        if (auto r = electronic::parse(s)) {
            if (r->find(' ') != std::string::npos) return std::nullopt;
            if (address_runs_on(tokens, h, e)) return std::nullopt;
            return r;
        }
    if (c.decimal)
        if (auto r = decimal::parse(s)) return r;
    bool lone_second = keep_second && word_count == 1 && equals_ascii_ci(text::trim(s), "second");
    // An ordinal word alone right after a number that it does not continue ("one third", "one
    // second") is a fraction or a unit, not a place: it stays a word.
    const bool after_number = word_count == 1 && h > 0 && cardinal::words_to_number(tokens.at(h - 1).text).has_value();
    if (!lone_second && !after_number && c.ordinal)
        if (auto r = ordinal::parse(s)) return r;
    // "no one" is nobody, not a count.
    const bool pronoun = h > 0 && equals_ascii_ci(tokens.at(h - 1).text, "no") && equals_ascii_ci(s, "one");
    // A number whose "and" is followed, past the span, by a scale word is two numbers joined
    // by "and": "between one hundred and two hundred" is 100 and 200, not 102 and 100.
    const bool and_before_scale = e < tokens.size() && cardinal::scale_value(text::lower(tokens.at(e).text)) &&
                                  text::lower(s).find(" and ") != std::string::npos;
    // The standard reading's word limit is part of the cardinal's chance.
    if (!aviation && !pronoun && !and_before_scale && c.cardinal)
        if (auto r = cardinal::parse_with_reading(s, cardinal::words_to_number)) return r;
    return std::nullopt;
}

}  // namespace

std::vector<Pretoken> pretokenize(std::string_view t) {
    std::vector<Pretoken> out;
    bool first = true;
    std::size_t i = 0, start = 0;
    bool in_word = false;
    auto flush = [&](std::size_t end) {
        cut_word(t.substr(start, end - start), first ? std::string_view{} : SPACE, out);
        first = false;
    };
    while (i < t.size()) {
        std::size_t j = i;
        bool white = text::is_white(text::next_code_point(t, j));
        if (white && in_word) {
            flush(i);
            in_word = false;
        } else if (!white && !in_word) {
            start = i;
            in_word = true;
        }
        i = j;
    }
    if (in_word) flush(t.size());
    return out;
}

void push_detokenized(std::string& output, std::string_view separator, std::string_view piece) {
    if (!separator.empty()) {
        output += separator;
    } else if (!output.empty() && !piece.empty()) {
        std::size_t last = output.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(output.at(last)) & 0xC0) == 0x80) --last;
        std::size_t k = last;
        char32_t before = text::next_code_point(output, k);
        char next = piece[0];
        bool alnum = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9');
        if (is_closing_mark(before) && alnum) output += ' ';
    }
    output += piece;
}

namespace itn {

// The most words one number can take: "minus nine hundred and ninety nine" before each scale
// from sextillion down to thousand (lakh and crore among them) and the last group, 60 words.
// A run of number words longer than this is no one number.
constexpr std::size_t kMaxNumberTokens = 60;

std::string normalize_sentence_inner(std::string_view input, std::uint32_t span_limit, bool aviation, bool keep_second) {
    std::string_view t = text::trim(input);
    if (t.empty()) return {};
    const auto tokens = pretokenize(t);
    const std::size_t n = tokens.size();
    const std::size_t window = span_limit == 0 ? 1 : span_limit;
    const SpanChances chances(tokens);
    // The rules may change while the sentence is read; they are looked at once for it.
    const bool custom = custom_rules::rule_count() > 0;
    std::string out;
    std::string span;
    for (std::size_t h = 0; h < n;) {
        std::optional<Candidate> held;
        // The words of one number are never cut in two by the span limit: a run of several number
        // words that fills the window widens it to the whole run and the word after it (its unit
        // or currency). The run's own bound keeps each start's cost bounded.
        std::size_t reach = window;
        if (const std::size_t run = chances.number_words_from(h, kMaxNumberTokens); run >= 2 && run >= window)
            reach = run + 1;
        for (std::size_t e = std::min(h + reach, n); e > h; --e) {
            std::size_t words = 1;
            for (std::size_t k = h + 1; k < e; ++k)
                if (!tokens.at(k).separator.empty()) ++words;
            const Chances c = chances.of(h, e, words);
            if (!custom && !aviation && !c.any()) continue;
            span.clear();
            span += tokens.at(h).text;
            for (std::size_t k = h + 1; k < e; ++k) {
                span += tokens.at(k).separator;
                span += tokens.at(k).text;
            }
            auto r = parse_span(span, words, aviation, keep_second, custom, c, tokens, h, e);
            if (!r) continue;
            std::string_view trimmed = text::trim(*r);
            if (trimmed.empty() || *r == span) continue;
            // Windows are visited longest first, so the first accepted span wins.
            held = Candidate{e, std::move(*r)};
            break;
        }
        if (held) {
            push_detokenized(out, tokens.at(h).separator, held->text);
            h = held->end;
        } else {
            push_detokenized(out, tokens.at(h).separator, tokens.at(h).text);
            ++h;
        }
    }
    return out;
}

std::string normalize_inner(std::string_view input, bool keep_second) {
    using namespace en;
    const std::string_view t = text::trim(input);
    if (auto r = custom_rules::parse(t)) return *r;
    if (auto r = whitelist::parse(t)) return *r;
    if (auto r = punctuation::parse(t)) return *r;
    if (auto r = word::parse(t)) return *r;
    if (auto r = time::parse(t)) return *r;
    if (auto r = date::parse(t)) return *r;
    if (auto r = money::parse(t)) return *r;
    if (auto r = measure::parse(t)) return *r;
    if (auto r = decimal::parse(t)) return *r;
    if (auto r = telephone::parse(t)) return *r;
    if (auto r = electronic::parse(t)) return *r;
    if (!(keep_second && equals_ascii_ci(t, "second")))
        if (auto r = ordinal::parse(t)) return *r;
    if (auto r = cardinal::parse_with_reading(t, cardinal::words_to_number)) return *r;
    return std::string(t);
}

}  // namespace itn

}  // namespace lexnorm
