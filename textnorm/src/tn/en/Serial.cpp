#include "tn/en/Serial.hpp"

namespace lexnorm::tn::en::serial {
namespace {

std::string_view symbolWord(char32_t c) {
    switch (c) {
    case U'#': return "hash";
    case U'$': return "dollar";
    case U'%': return "percent";
    case U'&': return "and";
    case U'*': return "asterisk";
    case U'+': return "plus";
    case U'=': return "equals";
    case U'@': return "at";
    case 0x00A3: return "pound";
    case 0x00A5: return "yen";
    case 0x20A9: return "won";
    case 0x20AC: return "euro";
    default: return {};
    }
}

void appendPiece(std::string& out, std::string_view piece) {
    if (!out.empty() && out.back() != '-' && out.back() != '/') out.push_back(' ');
    out.append(piece);
}

bool renderOrdinalOrSegment(std::string_view segment, std::string& out) {
    if (const Answer o = ordinal::parse(segment)) {
        appendPiece(out, *o);
        return true;
    }
    return render_segment(segment, out);
}

// A piece beside a hyphen that is a fraction, or a segment that is an ordinal, is read as one
// ("1/2-inch" is "one half-inch", "2nd-hand" "second-hand"); any other piece is read segment
// by segment between its slashes. A code with no hyphen keeps its slashes ("24/7").
bool renderPiece(std::string_view piece, bool hyphenated, std::string& out) {
    if (const Answer f = hyphenated ? fraction::parse(piece) : std::nullopt) {
        appendPiece(out, *f);
        return true;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= piece.size(); ++i) {
        if (i < piece.size() && piece[i] != '/') continue;
        if (!renderOrdinalOrSegment(piece.substr(start, i - start), out)) return false;
        if (i < piece.size()) out.push_back('/');
        start = i + 1;
    }
    return true;
}

}  // namespace

bool render_segment(std::string_view segment, std::string& output) {
    bool hasLetter = false;
    for (char c : segment)
        if (isAsciiLetter(c)) hasLetter = true;
    std::size_t i = 0;
    while (i < segment.size()) {
        const char c = segment[i];
        if (isAsciiLetter(c)) {
            std::size_t j = i;
            while (j < segment.size() && isAsciiLetter(segment[j])) ++j;
            appendPiece(output, segment.substr(i, j - i));
            i = j;
        } else if (isDigit(c)) {
            std::size_t j = i;
            while (j < segment.size() && isDigit(segment[j])) ++j;
            const std::string_view run = segment.substr(i, j - i);
            i = j;
            bool spell;
            if (!hasLetter) {
                spell = run.size() > 4 || run[0] == '0';
            } else if (run[0] == '0') {
                spell = true;
            } else if (run.size() <= 2) {
                spell = false;
            } else {
                spell = run.substr(1).find_first_not_of('0') != std::string_view::npos;
            }
            if (spell) {
                appendPiece(output, spell_digits(run));
            } else {
                const auto v = parseI64(run);
                if (!v) return false;
                appendPiece(output, number_to_words(*v));
            }
        } else {
            const std::string_view w = symbolWord(nextCodePoint(segment, i));
            if (w.empty()) return false;
            appendPiece(output, w);
        }
    }
    return true;
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty()) return std::nullopt;
    bool anyDigit = false;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        const char32_t cp = nextCodePoint(t, i);
        ++chars;
        if (isDigit(c)) anyDigit = true;
        else if (cp < 0x80 && (isAsciiLetter(c) || c == '-' || c == '/')) continue;
        else if (symbolWord(cp).empty()) return std::nullopt;
    }
    if (!anyDigit) return std::nullopt;
    if (chars >= 2) {
        const char last = t.back();
        bool headUpper = true;
        for (std::size_t i = 0; i + 1 < t.size(); ++i)
            if (!isAsciiUpper(t[i])) headUpper = false;
        // Byte-wise is enough: an all-upper-case ASCII head means every character but the last is one byte.
        if (headUpper && (last == '0' || last == '1' || last == '2')) return std::nullopt;
    }
    if (const std::size_t slash = t.find('/'); slash != std::string_view::npos) {
        const std::string_view digits = t.substr(0, slash);
        const std::string_view after = t.substr(slash + 1);
        if (allDigits(digits) && after.size() == 1 && isAsciiLetter(after[0])) {
            const auto v = parseI64(digits);
            if (!v) return std::nullopt;
            return number_to_words(*v) + " per " + asciiUpper(after);
        }
    }
    const bool hyphenated = t.find('-') != std::string_view::npos;
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= t.size(); ++i) {
        if (i < t.size() && t[i] != '-') continue;
        if (!renderPiece(t.substr(start, i - start), hyphenated, out)) return std::nullopt;
        if (i < t.size()) out.push_back('-');
        start = i + 1;
    }
    return out;
}

}  // namespace lexnorm::tn::en::serial
