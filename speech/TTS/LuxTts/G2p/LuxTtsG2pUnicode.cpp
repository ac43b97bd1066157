#include "speech/TTS/LuxTts/G2p/LuxTtsG2pUnicode.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ostrel::luxtts_unicode {

std::u32string toScalars(const std::string& utf8) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    std::u32string out;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

std::string toUtf8(const std::u32string& scalars) {
    icu::UnicodeString u;
    for (const char32_t c : scalars) u.append(static_cast<UChar32>(c));
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string toUtf8(char32_t c) { return toUtf8(std::u32string(1, c)); }

std::string lower(const std::string& utf8) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string upper(const std::string& utf8) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(utf8);
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool isUpper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool isLower(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }
bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool isDecimalDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool isWhitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace ostrel::luxtts_unicode
