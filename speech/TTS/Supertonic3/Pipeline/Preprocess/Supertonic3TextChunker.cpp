#include "speech/TTS/Supertonic3/Pipeline/Preprocess/Supertonic3TextChunker.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel::Supertonic3TextChunker {

namespace {

using U32 = std::u32string;

U32 toU32(const std::string& s) {
    const auto u = icu::UnicodeString::fromUTF8(s);
    U32 out;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

std::string toU8(const U32& s) {
    icu::UnicodeString u;
    for (char32_t c : s) u.append(static_cast<UChar32>(c));
    std::string out;
    u.toUTF8String(out);
    return out;
}

int length(const std::string& s) { return static_cast<int>(tts_text::graphemes(s).size()); }

bool isZ(char32_t c) {
    const auto t = u_charType(static_cast<UChar32>(c));
    return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}
// Whitespace and line breaks.
bool isBlankOrBreak(char32_t c) { return isZ(c) || (c >= 0x09 && c <= 0x0D) || c == 0x85; }
// Whitespace without line breaks.
bool isBlank(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }
// The regular-expression class \s.
bool isRegexSpace(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' || isZ(c); }

template <class P>
U32 trim(const U32& s, P pred) {
    std::size_t b = 0, e = s.size();
    while (b < e && pred(s[b])) ++b;
    while (e > b && pred(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string trimmed(const std::string& s) { return toU8(trim(toU32(s), isBlankOrBreak)); }

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A comma inside a number written with thousands separators ("1,000", "12,345,678").
bool isThousandsComma(const U32& s, std::size_t i) {
    if (i == 0 || !isDigit(s[i - 1])) return false;
    for (std::size_t k = 1; k <= 3; ++k)
        if (i + k >= s.size() || !isDigit(s[i + k])) return false;
    return i + 4 >= s.size() || !isDigit(s[i + 4]);
}

// Greedy packing of pieces joined by `separator`; a piece over the limit goes to `oversized`.
template <class Oversized>
void pack(const std::vector<std::string>& pieces, int maxLen, const std::string& separator,
          std::vector<std::string>& into, Oversized oversized) {
    std::string current;
    const int sepLength = length(separator);
    for (const auto& raw : pieces) {
        const std::string piece = trimmed(raw);
        if (piece.empty()) continue;
        const int pieceLength = length(piece);
        if (pieceLength > maxLen) {
            if (!trimmed(current).empty()) into.push_back(trimmed(current));
            current.clear();
            oversized(piece);
        } else if (!current.empty() && length(current) + pieceLength + sepLength > maxLen) {
            into.push_back(trimmed(current));
            current = piece;
        } else {
            current = current.empty() ? piece : current + separator + piece;
        }
    }
    if (!trimmed(current).empty()) into.push_back(trimmed(current));
}

}  // namespace

const std::vector<std::string>& abbreviations() {
    static const std::vector<std::string> list{"Dr.", "Mr.", "Mrs.", "Ms.", "Prof.", "Sr.", "Jr.",
                                               "St.", "Ave.", "Rd.", "Blvd.", "Dept.", "Inc.", "Ltd.",
                                               "Co.", "Corp.", "etc.", "vs.", "i.e.", "e.g.", "Ph.D."};
    return list;
}

std::vector<std::string> splitParagraphs(const std::string& text) {
    const U32 s = toU32(text);
    std::vector<std::string> out;
    std::size_t start = 0, i = 0;
    bool matched = false;
    while (i < s.size()) {
        if (s[i] != U'\n') {
            ++i;
            continue;
        }
        std::size_t j = i + 1, lastBreak = U32::npos;
        while (j < s.size() && isRegexSpace(s[j])) {
            if (s[j] == U'\n') lastBreak = j;
            ++j;
        }
        if (lastBreak == U32::npos) {
            ++i;
            continue;
        }
        out.push_back(toU8(s.substr(start, i - start)));
        matched = true;
        start = i = lastBreak + 1;
    }
    if (!matched) return {text};
    if (start < s.size()) out.push_back(toU8(s.substr(start)));
    return out;
}

std::vector<std::string> splitSentences(const std::string& text) {
    const U32 s = toU32(text);
    std::vector<std::string> out;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != U'.' && s[i] != U'!' && s[i] != U'?') continue;
        std::size_t j = i + 1;
        while (j < s.size() && isRegexSpace(s[j])) ++j;
        if (j == i + 1) continue;
        const std::string candidate = toU8(trim(s.substr(cut, i - cut), isBlank)) + toU8(U32(1, s[i]));
        bool abbreviation = false;
        for (const auto& a : abbreviations())
            if (candidate.size() >= a.size() && candidate.compare(candidate.size() - a.size(), a.size(), a) == 0) {
                abbreviation = true;
                break;
            }
        if (!abbreviation) {
            out.push_back(toU8(s.substr(cut, j - cut)));
            cut = j;
        }
        i = j - 1;
    }
    if (cut < s.size()) out.push_back(toU8(s.substr(cut)));
    if (out.empty()) return {text};
    return out;
}

void packWords(const std::string& text, int maxLen, std::vector<std::string>& into) {
    const U32 s = toU32(text);
    std::vector<std::string> words;
    U32 word;
    for (char32_t c : s) {
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
            if (!word.empty()) words.push_back(toU8(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(toU8(word));
    // A word longer than the limit becomes a chunk of its own.
    pack(words, maxLen, " ", into, [&](const std::string& w) { into.push_back(w); });
}

void packCommas(const std::string& text, int maxLen, std::vector<std::string>& into) {
    // The parts between commas, the commas dropped and the parts joined again with ", "; a comma
    // where a new chunk starts is lost. A thousands separator inside a number ("1,000") is no split
    // point: cut there, the number would be read as two.
    const U32 s = toU32(text);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == U',' && !isThousandsComma(s, i)) {
            parts.push_back(toU8(s.substr(start, i - start)));
            start = i + 1;
        }
    parts.push_back(toU8(s.substr(start)));
    pack(parts, maxLen, ", ", into, [&](const std::string& p) { packWords(p, maxLen, into); });
}

void packSentences(const std::string& text, int maxLen, std::vector<std::string>& into) {
    pack(splitSentences(text), maxLen, " ", into, [&](const std::string& p) { packCommas(p, maxLen, into); });
}

std::vector<std::string> chunk(const std::string& text, int maxLen) {
    const std::string whole = trimmed(text);
    if (whole.empty()) return {};
    std::vector<std::string> out;
    for (const auto& raw : splitParagraphs(whole)) {
        const std::string paragraph = trimmed(raw);
        if (paragraph.empty()) continue;
        if (length(paragraph) <= maxLen) out.push_back(paragraph);
        else packSentences(paragraph, maxLen, out);
    }
    return out;
}

}  // namespace ostrel::Supertonic3TextChunker
