#include "speech/TTS/KokoroAne/KokoroAneText.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ostrel::kokoro_ane_text {

namespace {
UChar32 firstScalar(const std::string& character) {
    if (character.empty()) return -1;
    const auto s = icu::UnicodeString::fromUTF8(character);
    return s.isEmpty() ? -1 : s.char32At(0);
}
}  // namespace

bool isLetter(const std::string& character) {
    const UChar32 c = firstScalar(character);
    return c >= 0 && u_isalpha(c);
}

bool isNumber(const std::string& character) {
    const UChar32 c = firstScalar(character);
    if (c < 0) return false;
    const auto t = u_charType(c);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool isWhitespace(const std::string& character) {
    const UChar32 c = firstScalar(character);
    return c >= 0 && u_isUWhiteSpace(c);
}

std::string lowercased(const std::string& text) {
    auto s = icu::UnicodeString::fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string lettersDigitsAndApostrophes(const std::string& text) {
    const auto s = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        const auto mask = U_GET_GC_MASK(c);
        if ((mask & (U_GC_L_MASK | U_GC_M_MASK)) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER || c == '\'') kept.append(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

bool looksLikeHanzi(const std::string& text) {
    const auto s = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0x30000 && c <= 0x3134F) || c == 0x3007)
            return true;
    }
    return false;
}

}  // namespace ostrel::kokoro_ane_text
