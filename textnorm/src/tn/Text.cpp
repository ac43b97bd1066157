#include "tn/Text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace lexnorm::tn {
namespace {

inline bool isAsciiWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool isWhite(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else { ++i; return b0; }
    for (int k = 1; k < len; ++k) {
        const int c = cont(static_cast<std::size_t>(k));
        if (c < 0) { ++i; return b0; }
        cp = (cp << 6) | static_cast<char32_t>(c);
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

char32_t prevCodePoint(std::string_view s, std::size_t end, std::size_t& start) {
    std::size_t j = end;
    int steps = 0;
    do {
        --j;
        ++steps;
    } while (j > 0 && steps < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80);
    std::size_t k = j;
    const char32_t cp = nextCodePoint(s, k);
    if (k != end) {  // not one well-formed sequence: take the last byte alone
        start = end - 1;
        return static_cast<unsigned char>(s[end - 1]);
    }
    start = j;
    return cp;
}

std::string_view trimStart(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
        if (!isAsciiWhite(s[i])) return s.substr(i);
        ++i;
    }
    while (i < s.size()) {
        std::size_t j = i;
        if (!isWhite(nextCodePoint(s, j))) break;
        i = j;
    }
    return s.substr(i);
}

std::string_view trimEnd(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && static_cast<unsigned char>(s[end - 1]) < 0x80) {
        if (!isAsciiWhite(s[end - 1])) return s.substr(0, end);
        --end;
    }
    while (end > 0) {
        std::size_t start = 0;
        if (!isWhite(prevCodePoint(s, end, start))) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trimEnd(trimStart(s)); }

bool containsWhite(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (isAsciiWhite(s[i])) return true;
            ++i;
        } else if (isWhite(nextCodePoint(s, i))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string_view> splitWhite(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    std::size_t wordStart = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t at = i;
        bool white;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            white = isAsciiWhite(s[i]);
            ++i;
        } else {
            white = isWhite(nextCodePoint(s, i));
        }
        if (white) {
            if (wordStart != std::string_view::npos) out.push_back(s.substr(wordStart, at - wordStart));
            wordStart = std::string_view::npos;
        } else if (wordStart == std::string_view::npos) {
            wordStart = at;
        }
    }
    if (wordStart != std::string_view::npos) out.push_back(s.substr(wordStart));
    return out;
}

std::vector<std::string_view> splitAt(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, p - start));
        start = p + 1;
    }
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lower(std::string_view s) {
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    if (ascii) return asciiLower(s);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiLetter(char c) { return isAsciiUpper(c) || isAsciiLower(c); }

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

bool allAsciiLetters(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isAsciiLetter(c)) return false;
    return true;
}

std::string removeChar(std::string_view s, char c) {
    std::string out;
    out.reserve(s.size());
    for (char x : s)
        if (x != c) out.push_back(x);
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find(from, start);
        if (p == std::string_view::npos) break;
        out.append(s.substr(start, p - start));
        out.append(to);
        start = p + from.size();
    }
    out.append(s.substr(start));
    return out;
}

std::optional<std::int64_t> parseI64(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (!allDigits(s)) return std::nullopt;
    const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    std::uint64_t v = 0;
    for (char c : s) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if (negative) return v == 9223372036854775808ULL ? INT64_MIN : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

std::optional<u128> parseU128(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (!allDigits(s)) return std::nullopt;
    const u128 max = ~static_cast<u128>(0);
    u128 v = 0;
    for (char c : s) {
        const auto d = static_cast<u128>(c - '0');
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::optional<std::uint32_t> parseDigitsU32(std::string_view s) {
    if (!allDigits(s)) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(s.at(i));
        if (b0 < 0x80) { ++i; continue; }
        int len;
        char32_t cp;
        if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
        else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
        else return false;
        if (i + static_cast<std::size_t>(len) > n) return false;
        for (int k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s.at(i + static_cast<std::size_t>(k)));
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

}  // namespace lexnorm::tn
