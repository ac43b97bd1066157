#include "speech/Shared/StringUtils.hpp"

#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace ostrel {

std::string StringUtils::lowercased(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string> StringUtils::characters(const std::string& text) {
    std::vector<std::string> out;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !it || !nfc) {
        // Without ICU data every code point counts as one character.
        std::string s;
        u.toUTF8String(s);
        for (int32_t i = 0; i < u.length();) {
            const UChar32 c = u.char32At(i);
            std::string one;
            icu::UnicodeString(c).toUTF8String(one);
            out.push_back(one);
            i += U16_LENGTH(c);
        }
        return out;
    }
    it->setText(u);
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        UErrorCode s = U_ZERO_ERROR;
        const icu::UnicodeString cluster = nfc->normalize(u.tempSubStringBetween(start, end), s);
        std::string utf8;
        (U_SUCCESS(s) ? cluster : u.tempSubStringBetween(start, end)).toUTF8String(utf8);
        out.push_back(std::move(utf8));
    }
    return out;
}

int StringUtils::levenshteinDistance(const std::string& a, const std::string& b) {
    return levenshteinDistance(characters(a), characters(b));
}

std::optional<std::int64_t> StringUtils::parseInteger(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const int digit = text[i] - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace ostrel
