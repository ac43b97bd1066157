#include "common/text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace lexnorm::text {

char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= n) return false;
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string lower(std::string_view s) {
    // ASCII letters are the only cased characters of most texts; marks and placeholders that
    // callers put between words (general punctuation, the private-use area) have no case
    // and no effect on the casing of their neighbours, so the text needs no full mapping.
    bool ascii = true;
    for (std::size_t i = 0; i < s.size() && ascii;) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const char32_t cp = next_code_point(s, i);
        ascii = (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0xE000 && cp <= 0xF8FF);
    }
    if (ascii) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool starts_upper(std::string_view s) {
    if (s.empty()) return false;
    std::size_t i = 0;
    return u_isUUppercase(static_cast<UChar32>(next_code_point(s, i)));
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        if (!is_white(next_code_point(s, j))) break;
        i = j;
    }
    return s.substr(i);
}

namespace {
// Byte length of the white space at the end of `s`.
std::size_t trailing_white(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t j = start;
        if (!is_white(next_code_point(s, j))) break;
        end = start;
    }
    return s.size() - end;
}
}  // namespace

std::string_view trim(std::string_view s) {
    s = trim_start(s);
    return s.substr(0, s.size() - trailing_white(s));
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0, start = 0;
    bool in_word = false;
    while (i < s.size()) {
        std::size_t j = i;
        auto b = static_cast<unsigned char>(s[i]);
        bool white;
        if (b < 0x80) {
            white = b == ' ' || (b >= 0x09 && b <= 0x0D);
            j = i + 1;
        } else {
            white = is_white(next_code_point(s, j));
        }
        if (white && in_word) {
            out.emplace_back(s.substr(start, i - start));
            in_word = false;
        } else if (!white && !in_word) {
            start = i;
            in_word = true;
        }
        i = j;
    }
    if (in_word) out.emplace_back(s.substr(start));
    return out;
}

std::string join(const std::vector<std::string>& w, std::size_t from, std::size_t to) {
    if (to > w.size()) to = w.size();
    std::string out;
    for (std::size_t k = from; k < to; ++k) {
        if (k > from) out += ' ';
        out += w[k];
    }
    return out;
}

std::vector<std::string> split_all(std::string_view s, std::string_view sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t p = s.find(sep, start);
        if (p == std::string_view::npos) break;
        out.emplace_back(s.substr(start, p - start));
        start = p + sep.size();
    }
    out.emplace_back(s.substr(start));
    return out;
}

std::string_view strip_leading_all(std::string_view s, std::string_view part) {
    if (part.empty()) return s;
    while (s.starts_with(part)) s.remove_prefix(part.size());
    return s;
}

std::string_view strip_trailing_all(std::string_view s, std::string_view part) {
    if (part.empty()) return s;
    while (s.ends_with(part)) s.remove_suffix(part.size());
    return s;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string decimal(i128 v) {
    if (v == 0) return "0";
    bool neg = v < 0;
    std::string digits;
    // Work on negative values so that the most negative value needs no special case.
    i128 n = neg ? v : -v;
    while (n != 0) {
        int d = static_cast<int>(-(n % 10));
        digits += static_cast<char>('0' + d);
        n /= 10;
    }
    if (neg) digits += '-';
    return {digits.rbegin(), digits.rend()};
}

std::optional<std::int64_t> narrow64(i128 v) {
    if (v < static_cast<i128>(INT64_MIN) || v > static_cast<i128>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::string zero_pad(std::int64_t v, std::size_t width) {
    std::string s = decimal(v);
    bool neg = !s.empty() && s[0] == '-';
    std::string digits = neg ? s.substr(1) : s;
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return neg ? "-" + digits : digits;
}

}  // namespace lexnorm::text
