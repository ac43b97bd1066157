#include "itn/en/whitelist.hpp"

#include <array>
#include <vector>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"

namespace lexnorm::itn::en {

namespace {

// How a phrase is matched. A phrase is only ever matched as whole words: "misses" in
// "dismisses" or "doctor" in "doctors" is no title.
enum class Match {
    whole_only,  // the whole text is the phrase, and the written form stands alone
    phrase,      // the whole text is the phrase
    title,       // the phrase alone, or the phrase and one capitalised word (a name) after it
};

struct Replacement {
    std::string_view spoken;
    std::string_view written;
    Match match;
};

constexpr std::array<Replacement, 13> REPLACEMENTS{{
    {"l g a eleven fifty", "LGA 1150", Match::phrase},
    {"p c i e x eight", "PCIe x8", Match::whole_only},
    {"s and p five hundred", "S&P 500", Match::phrase},
    {"seven eleven", "7-eleven", Match::phrase},
    {"twenty four seven", "24/7", Match::phrase},
    {"cat five e", "CAT5e", Match::whole_only},
    {"c u d n n", "cuDNN", Match::whole_only},
    {"r t x", "RTX", Match::whole_only},
    {"for example", "e.g.", Match::phrase},
    {"doctor", "dr.", Match::title},
    {"misses", "mrs.", Match::title},
    {"mister", "mr.", Match::title},
    {"saint", "st.", Match::title},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 38> PUNCTUATION{{
    {"exclamation point", "!"}, {"exclamation mark", "!"}, {"question mark", "?"},
    {"open parenthesis", "("}, {"close parenthesis", ")"}, {"left parenthesis", "("},
    {"right parenthesis", ")"}, {"open bracket", "["}, {"close bracket", "]"},
    {"left bracket", "["}, {"right bracket", "]"}, {"open brace", "{"},
    {"close brace", "}"}, {"left brace", "{"}, {"right brace", "}"},
    {"double quote", "\""}, {"single quote", "'"}, {"forward slash", "/"},
    {"back slash", "\\"}, {"period", "."}, {"dot", "."}, {"comma", ","},
    {"colon", ":"}, {"semicolon", ";"}, {"hyphen", "-"}, {"dash", "-"},
    {"ellipsis", "..."}, {"ampersand", "&"}, {"asterisk", "*"}, {"at sign", "@"},
    {"hash", "#"}, {"percent", "%"}, {"plus", "+"}, {"equals", "="},
    {"tilde", "~"}, {"underscore", "_"}, {"pipe", "|"}, {"slash", "/"},
}};

bool is_ascii_punct(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

}  // namespace

namespace whitelist {

// Whether the first word of the text opens one of the phrases (checked before any
// splitting: the sentence search offers the whitelist every span).
bool opens_a_phrase(std::string_view trimmed) {
    std::size_t end = 0;
    while (end < trimmed.size() && trimmed.at(end) != ' ' && !(trimmed.at(end) >= '\t' && trimmed.at(end) <= '\r')) ++end;
    const std::string first = text::lower(trimmed.substr(0, end));
    for (const auto& r : REPLACEMENTS) {
        const std::string_view phrase = r.spoken.substr(0, r.spoken.find(' '));
        if (phrase == first) return true;
    }
    return false;
}

std::optional<std::string> parse(std::string_view t) {
    const std::string_view trimmed = text::trim(t);
    if (!opens_a_phrase(trimmed)) return std::nullopt;
    const auto words = text::words(trimmed);
    const auto lowered_words = text::words(text::lower(trimmed));
    const std::string lowered = text::join(lowered_words, 0, lowered_words.size());
    for (const auto& r : REPLACEMENTS) {
        std::string written(r.written);
        if (r.match == Match::whole_only) {
            if (lowered == r.spoken) return written;
            continue;
        }
        std::string rest;
        if (r.match == Match::title && lowered_words.size() == 2 && lowered_words[0] == r.spoken &&
            text::starts_upper(words[1]))
            rest = " " + words[1];
        else if (lowered != r.spoken)
            continue;
        if (text::starts_upper(trimmed) && !written.empty() && written[0] >= 'a' && written[0] <= 'z')
            written[0] = static_cast<char>(written[0] - 'a' + 'A');
        return written + rest;
    }
    return std::nullopt;
}

}  // namespace whitelist

namespace punctuation {

std::optional<std::string> parse(std::string_view t) {
    const std::string lowered = text::lower(t);
    const std::string_view name = text::trim(lowered);
    for (const auto& [spoken, mark] : PUNCTUATION)
        if (name == spoken) return std::string(mark);
    return std::nullopt;
}

}  // namespace punctuation

namespace word {

std::optional<std::string> parse(std::string_view t) {
    auto w = text::words(t);
    if (w.size() >= 2) {
        bool letters = true;
        for (std::size_t k = 0; k + 1 < w.size(); ++k) {
            const auto& x = w.at(k);
            if (!(x.size() == 1 && ((x[0] >= 'a' && x[0] <= 'z') || (x[0] >= 'A' && x[0] <= 'Z')))) {
                letters = false;
                break;
            }
        }
        // "a hundred", "a thousand": a scale word alone is a number said with its article, not
        // the digits of a code ("b four" is B4).
        if (letters && !cardinal::scale_value(text::lower(w.back()))) {
            if (auto n = cardinal::words_to_int64(w.back())) {
                std::string out;
                for (std::size_t k = 0; k + 1 < w.size(); ++k) out += w.at(k);
                return out + text::decimal(*n);
            }
        }
    }
    if (t.size() > 1 && is_ascii_punct(static_cast<unsigned char>(t.back()))) {
        if (auto s = cardinal::parse_with_reading(t.substr(0, t.size() - 1), cardinal::words_to_number))
            return *s + t.back();
    }
    return std::nullopt;
}

}  // namespace word

}  // namespace lexnorm::itn::en
