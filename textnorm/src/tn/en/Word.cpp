#include "tn/en/Word.hpp"

#include <string>
#include <vector>

namespace lexnorm::tn::en::word {
namespace {

std::string_view symbolWord(char32_t c) {
    switch (c) {
    case U'#': return "hash";
    case U'$': return "dollar";
    case U'%': return "percent";
    case U'&': return "and";
    case U'*': return "asterisk";
    case U'+': return "plus";
    case U'/': return "slash";
    case U'=': return "equal sign";
    case U'@': return "at";
    case U'^': return "circumflex";
    case U'_': return "underscore";
    case U'|': return "vertical bar";
    case U'~': return "tilde";
    case 0x00A3: return "pound";
    case 0x00A5: return "yen";
    case 0x00A7: return "section";
    case 0x00A9: return "copyright";
    case 0x00AE: return "registered trademark";
    case 0x00B0: return "degree";
    case 0x00BA: return "degree";
    case 0x20A9: return "won";
    case 0x20AC: return "euro";
    case 0x2122: return "trademark";
    default: return {};
    }
}

}  // namespace

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty() || containsWhite(t)) return std::nullopt;
    if (equalsIgnoreAsciiCase(t, "and/or")) return std::nullopt;

    std::vector<std::string> pieces;
    bool hasLetter = false, hasDigit = false, hasLower = false;
    bool symbolThenAlnum = false, endsWithSymbol = false;
    bool lastWasSymbol = false;
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (isAsciiLetter(c) || isDigit(c)) {
            const bool letters = isAsciiLetter(c);
            std::size_t j = i;
            while (j < t.size() && (letters ? isAsciiLetter(t.at(j)) : isDigit(t.at(j)))) {
                if (isAsciiLower(t[j])) hasLower = true;
                ++j;
            }
            const std::string_view run = t.substr(i, j - i);
            pieces.push_back(letters ? std::string(run) : spell_digits(run));
            (letters ? hasLetter : hasDigit) = true;
            if (lastWasSymbol) symbolThenAlnum = true;
            lastWasSymbol = false;
            i = j;
            continue;
        }
        const char32_t cp = nextCodePoint(t, i);
        const std::string_view w = symbolWord(cp);
        if (w.empty()) return std::nullopt;
        pieces.emplace_back(w);
        lastWasSymbol = true;
    }
    endsWithSymbol = lastWasSymbol;
    if (!(symbolThenAlnum || endsWithSymbol || (hasLetter && hasDigit && hasLower))) return std::nullopt;
    std::string out;
    for (const auto& p : pieces) {
        if (!out.empty()) out.push_back(' ');
        out += p;
    }
    if (out == t) return std::nullopt;
    return out;
}

}  // namespace lexnorm::tn::en::word
