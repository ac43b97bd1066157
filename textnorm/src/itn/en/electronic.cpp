#include "itn/en/electronic.hpp"

#include <array>
#include <vector>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"

namespace lexnorm::itn::en::electronic {

namespace {

constexpr std::array<std::string_view, 39> STOP_WORDS{
    "or",   "an",   "is",   "in",   "on",    "at",    "to",    "of",    "by",    "as",
    "it",   "be",   "do",   "and",  "the",   "for",   "but",   "not",   "are",   "was",
    "has",  "had",  "did",  "may",  "can",   "with",  "from",  "this",  "that",  "were",
    "been", "have", "does", "will", "would", "could", "might", "shall", "should"};

bool is_stop_word(std::string_view w) {
    for (auto s : STOP_WORDS)
        if (s == w) return true;
    return false;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_ascii_letters(std::string_view w) {
    for (char c : w)
        if (!ascii_letter(c)) return false;
    return !w.empty();
}

bool is_separator_keyword(std::string_view lw) {
    return lw == "dot" || lw == "dash" || lw == "slash" || lw == "colon" || lw == "hyphen";
}

std::optional<char> domain_digit(std::string_view lw) {
    if (lw == "o") return std::nullopt;  // a lone "o" is the letter here
    return cardinal::single_digit_char(lw);
}

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Two ordinary words side by side, with no spoken dot, dash or underscore between them,
// are words of the sentence before the address ("send it to john dot smith at ..."),
// not one local part.
bool is_local_word(std::string_view lw) {
    return lw.size() > 1 && lw != "oh" && lw != "zero" && lw != "dot" && lw != "dash" && lw != "hyphen" &&
           lw != "underscore" && !cardinal::single_digit_char(lw);
}

std::optional<std::string> local_part(const std::vector<std::string>& w) {
    for (std::size_t k = 1; k < w.size(); ++k)
        if (is_local_word(text::lower(w.at(k - 1))) && is_local_word(text::lower(w.at(k)))) return std::nullopt;
    std::string out;
    bool pending = false;
    for (std::size_t k = 0; k < w.size(); ++k) {
        const std::string lw = text::lower(w.at(k));
        if (lw == "o" || lw == "oh" || lw == "zero") {
            if (pending) out += ' ';
            out += '0';
            pending = false;
        } else if (auto d = cardinal::single_digit_char(lw)) {
            if (pending) out += ' ';
            out += *d;
            pending = false;
        } else if (lw == "dot" && k == 0) {
            out += w.at(k) + " ";
            pending = false;
        } else if (lw == "dot") {
            out += '.';
            pending = false;
        } else if (lw == "dash" || lw == "hyphen") {
            out += '-';
            pending = false;
        } else if (lw == "underscore") {
            out += '_';
            pending = false;
        } else {
            if (pending) out += ' ';
            out += w.at(k);
            pending = w.at(k).size() > 1 && text::contains(w.at(k), ".");
        }
    }
    return out;
}

// Case-insensitive (ASCII) search on the text as given.
std::size_t find_ci(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        bool ok = true;
        for (std::size_t k = 0; k < needle.size() && ok; ++k) ok = to_lower(hay.at(i + k)) == needle.at(k);
        if (ok) return i;
    }
    return std::string_view::npos;
}

bool starts_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && find_ci(s.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

std::string parse_domain_part_with_case(std::string_view t) {
    auto w = text::words(t);
    std::string out;
    // A word straight after a word, with no dot, dash, slash or colon between them, is
    // where the address ends and the sentence goes on ("example dot com before five").
    // "underscore" is copied as a word and joins the words on both sides of it.
    bool after_word = false;
    auto finish_with_rest = [&](std::size_t from) {
        std::string rest = text::join(w, from);
        if (!out.empty()) out += ' ';
        out += rest;
        return out;
    };
    for (std::size_t k = 0; k < w.size();) {
        const std::string& word = w.at(k);
        const std::string lw = text::lower(word);
        const std::size_t n = word.size();
        if (n >= 2 && is_stop_word(lw)) return finish_with_rest(k);
        if (lw == "dot") { out += '.'; ++k; after_word = false; continue; }
        if (lw == "dash" || lw == "hyphen") { out += '-'; ++k; after_word = false; continue; }
        if (lw == "slash") { out += '/'; ++k; after_word = false; continue; }
        if (lw == "colon") { out += ':'; ++k; after_word = false; continue; }
        std::optional<char> ch;
        if (n == 1 && (ascii_letter(word[0]) || ascii_digit(word[0]))) ch = word[0];
        else ch = domain_digit(lw);
        if (ch) {
            // A spelled letter straight after a word starts the address ("visit w w w dot ...").
            if (after_word && ascii_letter(*ch)) return finish_with_rest(k);
            if (ascii_letter(*ch) && k + 1 < w.size()) {
                const std::string& next = w.at(k + 1);
                if (next.size() >= 2 && all_ascii_letters(next) && !is_separator_keyword(text::lower(next))) {
                    if (after_word) return finish_with_rest(k);
                    out += to_lower(*ch);
                    out += next;
                    k += 2;
                    after_word = true;
                    continue;
                }
            }
            out += *ch;
            ++k;
            after_word = false;
            continue;
        }
        if (n >= 2 && all_ascii_letters(word)) {
            if (after_word && lw != "underscore") return finish_with_rest(k);
            out += word;
            ++k;
            after_word = lw != "underscore";
            continue;
        }
        return finish_with_rest(k);
    }
    return out;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);

    if (std::size_t at = find_ci(t, " at "); at != std::string_view::npos &&
                                            find_ci(t.substr(at + 4), " dot ") != std::string_view::npos) {
        if (auto local = local_part(text::words(t.substr(0, at))))
            return *local + "@" + parse_domain_part_with_case(t.substr(at + 4));
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> SCHEMES{{
        {"h t t p s colon slash slash ", "https://"},
        {"h t t p colon slash slash ", "http://"},
        {"https colon slash slash ", "https://"},
        {"http colon slash slash ", "http://"},
    }};
    for (const auto& [spoken, written] : SCHEMES)
        if (starts_ci(t, spoken)) return std::string(written) + parse_domain_part_with_case(t.substr(spoken.size()));
    for (std::string_view prefix : {"w w w dot ", "w w w. ", "w w w . "})
        if (starts_ci(t, prefix)) return "www." + parse_domain_part_with_case(t.substr(prefix.size()));
    if (find_ci(t, " dot ") != std::string_view::npos) {
        std::string domain = parse_domain_part_with_case(t);
        if (text::contains(domain, ".")) return domain;
    }
    return std::nullopt;
}

}  // namespace lexnorm::itn::en::electronic
