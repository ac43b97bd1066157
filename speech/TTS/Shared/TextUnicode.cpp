#include "speech/TTS/Shared/TextUnicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace ostrel::tts_text {
namespace {
bool isNumber(UChar32 c) {
    const auto t = u_charType(c);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
}  // namespace

bool containsNumeric(const std::string& utf8) {
    const auto s = icu::UnicodeString::fromUTF8(utf8);
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        if (isNumber(s.char32At(i))) return true;
    return false;
}

std::string keepNumeric(const std::string& utf8, bool keepMinus) {
    const auto s = icu::UnicodeString::fromUTF8(utf8);
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (isNumber(c) || (keepMinus && c == '-')) out.append(c);
    }
    std::string r;
    out.toUTF8String(r);
    return r;
}

std::vector<std::string> graphemes(const std::string& utf8) {
    std::vector<std::string> out;
    const auto s = icu::UnicodeString::fromUTF8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return out;
    it->setText(s);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string g;
        s.tempSubStringBetween(start, end).toUTF8String(g);
        out.push_back(std::move(g));
    }
    return out;
}

std::string trimBlanksAndTabs(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::vector<std::string> splitDropEmpty(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace ostrel::tts_text
