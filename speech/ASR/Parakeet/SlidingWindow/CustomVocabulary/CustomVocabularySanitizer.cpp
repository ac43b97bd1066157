#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/CustomVocabularyContext.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "speech/ASR/Parakeet/SlidingWindow/CustomVocabulary/VocabularyText.hpp"

namespace ostrel {

namespace {

std::string normalized(const std::string& text, bool decompose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = decompose ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !n) return text;
    const icu::UnicodeString out = n->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

// The text with its combining marks removed after canonical decomposition.
std::string withoutDiacritics(const std::string& text) {
    const auto points = vocabularytext::decode(normalized(text, true));
    if (!points) return text;
    std::u32string kept;
    for (const char32_t c : *points)
        if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) kept.push_back(c);
    return normalized(vocabularytext::encode(kept), false);
}

bool isControl(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isLetterOrMark(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

}  // namespace

SanitizedTerm sanitizeVocabularyTerm(const std::string& text) {
    SanitizedTerm result{text, {}};
    auto points = vocabularytext::decode(text).value_or(std::u32string());
    bool hasControl = false;
    for (const char32_t c : points) hasControl = hasControl || isControl(c);
    if (hasControl) {
        result.warnings.push_back("contains control characters");
        // Whole characters are kept or dropped: a character that starts with white space or a
        // line break goes, the plain space stays.
        std::string rebuilt;
        for (const auto& character : vocabularytext::graphemes(text)) {
            const auto first = vocabularytext::decode(character);
            if (!first || first->empty()) continue;
            const char32_t c = (*first)[0];
            if (c == U' ' || !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) rebuilt += character;
        }
        result.sanitized = rebuilt;
        points = vocabularytext::decode(rebuilt).value_or(std::u32string());
    }
    if (normalized(result.sanitized, false) != withoutDiacritics(result.sanitized))
        result.warnings.push_back("contains diacritics - consider adding ASCII alias");
    bool digit = false, unusual = false;
    for (const char32_t c : points) {
        if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) digit = true;
        if (!isLetterOrMark(c) && !vocabularytext::isWhitespaceOrTab(c) && c != U'-' && c != U'\'') unusual = true;
    }
    if (digit) result.warnings.push_back("contains numbers");
    if (unusual) result.warnings.push_back("contains unusual characters");
    return result;
}

}  // namespace ostrel
