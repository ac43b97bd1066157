#include "speech/TTS/SSML/SSMLProcessor.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "speech/TTS/SSML/SSMLTagParser.hpp"
#include "speech/TTS/Shared/SayAsInterpreter.hpp"
#include "speech/TTS/Shared/TextRegex.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel::SSMLProcessor {
namespace {

bool isPhoneticApostrophe(UChar32 c) {
    return c == 0x0027 || c == 0x02BC || c == 0x201B || c == 0x2035 || c == 0x2032;
}

bool isWordCharacter(const std::string& grapheme) {
    const auto u = icu::UnicodeString::fromUTF8(grapheme);
    if (u.isEmpty()) return false;
    const UChar32 first = u.char32At(0);
    const int8_t type = u_charType(first);
    const bool letterOrNumber = (type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER) ||
                                type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                                type == U_OTHER_NUMBER;
    if (letterOrNumber || isPhoneticApostrophe(first)) return true;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        if (u_hasBinaryProperty(c, UCHAR_EMOJI) || u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) return true;
    }
    return false;
}

std::vector<std::string> tokenizePhonemes(const std::string& ph) {
    const std::string trimmed = tts_text::trimBlanksAndTabs(ph);
    if (trimmed.find(' ') != std::string::npos) return tts_text::splitDropEmpty(trimmed, ' ');
    return {trimmed};
}

std::vector<std::string> scalars(const std::string& text) {
    std::vector<std::string> out;
    const auto u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        std::string s;
        icu::UnicodeString(u.char32At(i)).toUTF8String(s);
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

int countWordsBeforeIndex(const std::string& text, int index) {
    bool inWord = false;
    int count = 0;
    for (const auto& g : tts_text::graphemes(tts_text::TextRegex::prefix(text, index))) {
        if (isWordCharacter(g)) {
            inWord = true;
        } else if (inWord) {
            ++count;
            inWord = false;
        }
    }
    return count;
}

SSMLProcessingResult process(const std::string& text) {
    if (text.find('<') == std::string::npos) return {text, {}};
    std::string working = text;
    std::vector<TtsPhoneticOverride> overrides;
    for (const auto& tag : SSMLTagParser::parse(text)) {
        if (const auto* sub = std::get_if<SSMLParsedTag::Sub>(&tag.type)) {
            working = tts_text::TextRegex::replaceRange(working, tag.rangeStart, tag.rangeEnd, sub->alias);
        } else if (const auto* sayAs = std::get_if<SSMLParsedTag::SayAs>(&tag.type)) {
            const std::string words = SayAsInterpreter::interpret(sayAs->content, sayAs->interpretAs, sayAs->format);
            working = tts_text::TextRegex::replaceRange(working, tag.rangeStart, tag.rangeEnd, words);
        } else if (const auto* phoneme = std::get_if<SSMLParsedTag::Phoneme>(&tag.type)) {
            const int wordIndex = countWordsBeforeIndex(working, tag.rangeStart);
            working = tts_text::TextRegex::replaceRange(working, tag.rangeStart, tag.rangeEnd, phoneme->content);
            overrides.push_back({wordIndex, tokenizePhonemes(phoneme->ph), scalars(phoneme->ph), phoneme->ph,
                                 tts_text::trimBlanksAndTabs(phoneme->content)});
        }
    }
    std::stable_sort(overrides.begin(), overrides.end(),
                     [](const auto& a, const auto& b) { return a.wordIndex < b.wordIndex; });
    return {working, overrides};
}

}  // namespace ostrel::SSMLProcessor
