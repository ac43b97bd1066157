#include "tn/en/Electronic.hpp"

#include <set>
#include <vector>

namespace lexnorm::tn::en::electronic {
namespace {

using WordSet = std::set<std::string, std::less<>>;

struct Sets {
    WordSet protocolUpper{"http", "https", "www", "ftp"};
    WordSet gtld{"com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "io"};
    WordSet cctld{"de", "fr", "it", "sm", "uk", "us", "ca", "au", "jp", "cn", "ru", "es",
                  "nl", "se", "no", "fi", "dk", "pl", "br", "in", "mx", "kr", "ch", "at",
                  "be", "pt", "gr", "ie", "cz", "hu", "ro", "tr", "za", "nz", "sg", "hk"};
    WordSet brand{"nvidia", "cuda", "dgx", "rtx", "basepod"};
    WordSet extUpper{"html", "htm", "xml", "css", "json", "php", "asp", "sql"};
    WordSet words{"drive", "sim", "early", "access", "program", "rtx", "developer", "basepod",
                  "cuda", "cv", "enterprise", "services", "nvidia", "dgx", "pro", "help"};
};

const Sets& sets() {
    static const Sets kSets;
    return kSets;
}

bool has(const WordSet& s, std::string_view w) { return s.find(w) != s.end(); }

std::string_view digitWord(char c) {
    static constexpr std::string_view kDigits[] = {"zero", "one", "two", "three", "four",
                                                   "five", "six", "seven", "eight", "nine"};
    return isDigit(c) ? kDigits[c - '0'] : std::string_view();
}

std::string_view symbolWord(char c) {
    switch (c) {
    case '&': return "ampersand";
    case '+': return "plus";
    case '-': return "dash";
    case '_': return "underscore";
    case '~': return "tilde";
    default: return {};
    }
}

void appendWord(std::string& out, std::string_view w) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
}

std::string join(const std::vector<std::string>& pieces, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out.append(sep);
        out.append(pieces[i]);
    }
    return out;
}

// Greedy split into dictionary words; empty when it fails.
std::vector<std::string> splitWords(std::string_view w) {
    const Sets& s = sets();
    std::vector<std::string> pieces;
    while (!w.empty()) {
        std::size_t best = 0;
        for (std::size_t len = w.size(); len > 0; --len) {
            if (has(s.words, w.substr(0, len))) {
                best = len;
                break;
            }
        }
        if (best == 0) return {};
        pieces.emplace_back(w.substr(0, best));
        w.remove_prefix(best);
    }
    return pieces;
}

Answer parse_slash_words(std::string_view t) {
    if (t.find('/') == std::string_view::npos || t.find_first_of(".@") != std::string_view::npos) return std::nullopt;
    if (equalsIgnoreAsciiCase(t, "and/or")) return std::nullopt;
    const auto parts = splitAt(t, '/');
    if (parts.size() < 2) return std::nullopt;
    std::vector<std::string> words;
    for (auto p : parts) {
        const std::string_view part = trim(p);
        if (!allAsciiLetters(part)) return std::nullopt;
        words.push_back(asciiLower(part));
    }
    return join(words, " slash ");
}

Answer parse_ipv4(std::string_view t) {
    const auto parts = splitAt(t, '.');
    if (parts.size() != 4) return std::nullopt;
    std::vector<std::string> spoken;
    for (auto p : parts) {
        if (p.size() < 1 || p.size() > 3 || !allDigits(p)) return std::nullopt;
        spoken.push_back(spell_digits(p));
    }
    return join(spoken, " dot ");
}

}  // namespace

std::string case_word(std::string_view word, bool inAddress, bool lastLabel) {
    const Sets& s = sets();
    const std::string w = asciiLower(word);
    if (inAddress && !lastLabel && !w.empty()) {
        const auto pieces = splitWords(w);
        if (pieces.size() >= 2) {
            std::string out;
            for (const auto& p : pieces) appendWord(out, has(s.brand, p) ? asciiUpper(p) : p);
            return out;
        }
    }
    if (w == "jpg") return "jpeg";
    if (has(s.protocolUpper, w)) return asciiUpper(w);
    if (inAddress && has(s.brand, w)) return asciiUpper(w);
    if (has(s.cctld, w)) return (inAddress || lastLabel) ? asciiUpper(w) : w;
    if (!lastLabel) return w;
    if (has(s.gtld, w)) return w;
    return inAddress ? asciiUpper(w) : w;
}

std::string render_label(std::string_view label, bool inAddress, bool lastLabel) {
    if (label.empty()) return {};
    if (allAsciiLetters(label)) return case_word(label, inAddress, lastLabel);
    std::string out;
    std::size_t i = 0;
    while (i < label.size()) {
        const char c = label[i];
        if (isAsciiLetter(c)) {
            std::size_t j = i;
            while (j < label.size() && isAsciiLetter(label[j])) ++j;
            appendWord(out, case_word(label.substr(i, j - i), inAddress, false));
            i = j;
        } else if (isDigit(c)) {
            appendWord(out, digitWord(c));
            ++i;
        } else {
            const std::string_view sym = symbolWord(c);
            if (!sym.empty()) appendWord(out, sym);
            ++i;  // other bytes (including those of non-ASCII letters) carry no word
        }
    }
    return out;
}

std::string render_remainder(std::string_view text, bool inAddress) {
    std::vector<std::string> pieces;
    std::size_t runStart = 0;
    auto flush = [&](std::size_t end) {
        if (end > runStart) pieces.push_back(render_label(text.substr(runStart, end - runStart), inAddress, false));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string_view sep;
        if (c == '.') sep = "dot";
        else if (c == ':') sep = "colon";
        else if (c == '/') sep = "slash";
        else continue;
        flush(i);
        pieces.emplace_back(sep);
        runStart = i + 1;
    }
    flush(text.size());
    if (pieces.size() >= 2 && pieces.at(pieces.size() - 2) == "dot") {
        const std::string last = asciiLower(pieces.back());
        if (has(sets().extUpper, last)) pieces.back() = asciiUpper(last);
    }
    return join(pieces, " ");
}

std::string render_domain_path(std::string_view text, bool inAddress) {
    const std::size_t slash = text.find('/');
    const std::string_view host = text.substr(0, slash);
    const auto labels = splitAt(host, '.');
    std::vector<std::string> words;
    for (std::size_t i = 0; i < labels.size(); ++i)
        words.push_back(render_label(labels[i], inAddress, i + 1 == labels.size()));
    std::string out = join(words, " dot ");
    if (slash == std::string_view::npos) return out;
    return out + " slash " + render_remainder(text.substr(slash + 1), inAddress);
}

bool is_bare_domain(std::string_view text) {
    const std::string_view host = text.substr(0, text.find('/'));
    const auto labels = splitAt(host, '.');
    if (labels.size() < 2) return false;
    for (auto l : labels)
        if (l.empty()) return false;
    const std::string_view last = labels.back();
    if (last.size() < 2 || last.size() > 4 || !allAsciiLetters(last)) return false;
    for (std::size_t i = 0; i + 1 < labels.size(); ++i)
        for (char c : labels[i])
            if (isAsciiLetter(c)) return true;
    return false;
}

Answer parse_email(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return std::nullopt;
    if (text.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    const auto localPieces = splitAt(text.substr(0, at), '.');
    std::vector<std::string> local;
    for (auto p : localPieces) local.push_back(render_label(p, true, false));
    return join(local, " dot ") + " at " + render_domain_path(text.substr(at + 1), true);
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty()) return std::nullopt;
    const char first = t.front(), last = t.back();
    if (!(isAsciiLetter(first) || isDigit(first))) return std::nullopt;
    if (!(isAsciiLetter(last) || isDigit(last) || last == '/')) return std::nullopt;
    if (auto r = parse_slash_words(t)) return r;
    if (containsWhite(t)) return std::nullopt;
    if (auto r = parse_ipv4(t)) return r;
    if (t.find('@') != std::string_view::npos) return parse_email(t);
    const std::string lowered = asciiLower(t);
    static constexpr std::pair<std::string_view, std::string_view> kSchemes[] = {
        {"https", "HTTPS"}, {"http", "HTTP"}, {"ftp", "FTP"}, {"file", "file"}};
    for (const auto& [scheme, word] : kSchemes) {
        if (lowered.size() > scheme.size() && lowered.starts_with(scheme) && lowered[scheme.size()] == ':')
            return std::string(word) + " " + render_remainder(t.substr(scheme.size()), true);
    }
    if (lowered.starts_with("www.")) return render_remainder(t, true);
    if (is_bare_domain(t)) return render_domain_path(t, false);
    return std::nullopt;
}

}  // namespace lexnorm::tn::en::electronic
