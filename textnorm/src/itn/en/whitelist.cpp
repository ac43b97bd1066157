#include "itn/en/whitelist.hpp"

#include <array>
#include <vector>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"

namespace lexnorm::itn::en {

namespace {

struct Replacement {
    std::string_view spoken;
    std::string_view written;
    bool whole_only;
};

constexpr std::array<Replacement, 12> REPLACEMENTS{{
    {"l g a eleven fifty", "LGA 1150", false},
    {"p c i e x eight", "PCIe x8", true},
    {"s and p five hundred", "S&P 500", false},
    {"seven eleven", "7-eleven", false},
    {"cat five e", "CAT5e", true},
    {"c u d n n", "cuDNN", true},
    {"r t x", "RTX", true},
    {"for example", "e.g.", false},
    {"doctor", "dr.", false},
    {"misses", "mrs.", false},
    {"mister", "mr.", false},
    {"saint", "st.", false},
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

// The text lower-cased code point by code point, with the byte offset in the source
// of every byte of the lower-cased form, so a match can be carried back.
struct Lowered {
    std::string text;
    std::vector<std::size_t> origin;  // one entry per byte of `text`, plus the end
};

Lowered lower_with_offsets(std::string_view s) {
    Lowered out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        text::next_code_point(s, i);
        std::string piece = text::lower(s.substr(start, i - start));
        out.text += piece;
        out.origin.insert(out.origin.end(), piece.size(), start);
    }
    out.origin.push_back(s.size());
    return out;
}

bool is_ascii_punct(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

}  // namespace

namespace whitelist {

std::optional<std::string> parse(std::string_view t) {
    const std::string lowered = text::lower(t);
    const std::string_view trimmed = text::trim(lowered);
    std::string current(t);
    bool replaced = false;
    for (const auto& r : REPLACEMENTS) {
        if (r.whole_only) {
            if (trimmed == r.spoken) return std::string(r.written);
            continue;
        }
        if (!text::contains(lowered, r.spoken)) continue;
        Lowered cur = lower_with_offsets(current);
        std::size_t p = cur.text.find(r.spoken);
        if (p == std::string::npos) continue;
        std::size_t from = cur.origin[p];
        std::size_t to = cur.origin[p + r.spoken.size()];
        // A match ending inside a code point's lower-case form covers that whole code point.
        if (p + r.spoken.size() < cur.text.size() && cur.origin[p + r.spoken.size()] == cur.origin[p + r.spoken.size() - 1]) {
            std::size_t k = p + r.spoken.size();
            while (k < cur.text.size() && cur.origin[k] == cur.origin[p + r.spoken.size() - 1]) ++k;
            to = cur.origin[k];
        }
        std::string written(r.written);
        if (text::starts_upper(std::string_view(current).substr(from)) && !written.empty() &&
            written[0] >= 'a' && written[0] <= 'z')
            written[0] = static_cast<char>(written[0] - 'a' + 'A');
        current.replace(from, to - from, written);
        replaced = true;
    }
    if (!replaced) return std::nullopt;
    return current;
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
            const auto& x = w[k];
            if (!(x.size() == 1 && ((x[0] >= 'a' && x[0] <= 'z') || (x[0] >= 'A' && x[0] <= 'Z')))) {
                letters = false;
                break;
            }
        }
        if (letters) {
            if (auto n = cardinal::words_to_int64(w.back())) {
                std::string out;
                for (std::size_t k = 0; k + 1 < w.size(); ++k) out += w[k];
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
