#include "speech/TTS/Shared/EnglishTextNormalizer.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <array>
#include <vector>

#include "speech/TTS/Shared/SayAsInterpreter.hpp"
#include "speech/TTS/Shared/TextRegex.hpp"
#include "speech/TTS/Shared/TextUnicode.hpp"
#include "speech/ITN/CString.hpp"

namespace ostrel {
namespace {

using tts_text::TextRegex;
using Match = TextRegex::Match;

#define NO_LEAD "(?<![A-Za-z0-9.,:])"

const TextRegex& meridiemTimeRegex() {
    static const TextRegex re(NO_LEAD "(1[0-2]|[1-9]):([0-5][0-9])\\s*([AaPp])(?:\\.[Mm]\\.?|[Mm])(?![A-Za-z])");
    return re;
}
const TextRegex& decadeRegex() {
    static const TextRegex re(NO_LEAD "'?([0-9]{4}|[0-9]{2})s(?![A-Za-z0-9])");
    return re;
}
const TextRegex& decimalRegex() {
    static const TextRegex re(NO_LEAD "([0-9]+)\\.([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9])");
    return re;
}
const TextRegex& ordinalRegex() {
    static const TextRegex re(NO_LEAD "([0-9]+)(st|nd|rd|th)(?![A-Za-z])");
    return re;
}
const TextRegex& leadingZeroRegex() {
    static const TextRegex re(NO_LEAD "(0[0-9]+)(?![A-Za-z0-9])(?![.,:][0-9])");
    return re;
}
const TextRegex& yearRegex() {
    static const TextRegex re(NO_LEAD "([0-9]{4})(?![A-Za-z0-9])(?![.,:][0-9])");
    return re;
}
const TextRegex& cardinalRegex() {
    static const TextRegex re(NO_LEAD "([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9])");
    return re;
}

std::optional<std::string> grammar(const std::string& text, const char* language) {
    return itn::take(lexnorm_tn_fst(text.c_str(), language));
}

bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    const auto na = nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
    const auto nb = nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && na == nb;
}

// Say-as words with "-" read as a blank.
std::string spell(const std::string& x, const char* kind) {
    return tts_text::replaceAll(SayAsInterpreter::interpret(x, kind), "-", " ");
}

std::optional<std::string> guarded(std::string words) {
    if (tts_text::containsNumeric(words)) return std::nullopt;
    return words;
}

std::string pluralizeLastWord(const std::string& text) {
    auto pieces = tts_text::splitDropEmpty(text, ' ');
    if (pieces.empty()) return text;
    auto& last = pieces.back();
    if (!last.empty() && last.back() == 'y') last = last.substr(0, last.size() - 1) + "ies";
    else last += "s";
    return tts_text::join(pieces, " ");
}

std::optional<std::string> spellMeridiemTime(const Match& m) {
    std::string words = spell(m.groups[1] + ":" + m.groups[2], "time");
    words += tts_text::lowerAscii(m.groups[3]) == "p" ? " p m" : " a m";
    return guarded(words);
}

std::optional<std::string> spellDecade(const Match& m) {
    const std::string& g = m.groups[1];
    if (g.empty() || g.back() != '0') return std::nullopt;
    auto n = SayAsInterpreter::readWholeNumber(g);
    if (!n || *n == 0) return std::nullopt;
    std::string words = spell(g, g.size() == 4 ? "year" : "cardinal");
    if (!words.empty() && !tts_text::containsNumeric(words)) words = pluralizeLastWord(words);
    return guarded(words);
}

std::optional<std::string> spellDecimal(const Match& m) {
    const std::string whole = spell(m.groups[1], "cardinal");
    if (tts_text::containsNumeric(whole)) return std::nullopt;
    const std::string digits = SayAsInterpreter::interpret(m.groups[2], "digits");
    if (tts_text::containsNumeric(digits)) return std::nullopt;
    return guarded(whole + " point " + digits);
}

std::optional<std::string> spellOrdinal(const Match& m) {
    auto n = SayAsInterpreter::readWholeNumber(m.groups[1]);
    if (!n) return std::nullopt;
    const auto mod100 = *n % 100;
    const auto mod10 = *n % 10;
    std::string expected = "th";
    if (!(mod100 >= 11 && mod100 <= 13)) {
        if (mod10 == 1) expected = "st";
        else if (mod10 == 2) expected = "nd";
        else if (mod10 == 3) expected = "rd";
    }
    if (m.groups[2] != expected) return std::nullopt;
    return guarded(spell(m.groups[1], "ordinal"));
}

std::optional<std::string> spellLeadingZero(const Match& m) {
    return guarded(SayAsInterpreter::interpret(m.groups[1], "digits"));
}

std::optional<std::string> spellYear(const Match& m) {
    auto n = SayAsInterpreter::readWholeNumber(m.groups[1]);
    if (!n || *n < 1000 || *n > 2099) return std::nullopt;
    return guarded(spell(m.groups[1], "year"));
}

std::optional<std::string> spellCardinal(const Match& m) { return guarded(spell(m.groups[1], "cardinal")); }

}  // namespace

namespace EnglishTextNormalizer {

std::string normalize(const std::string& text) {
    std::string t = text;
    t = meridiemTimeRegex().replaceEach(t, spellMeridiemTime);
    t = decadeRegex().replaceEach(t, spellDecade);
    t = decimalRegex().replaceEach(t, spellDecimal);
    t = ordinalRegex().replaceEach(t, spellOrdinal);
    t = leadingZeroRegex().replaceEach(t, spellLeadingZero);
    t = yearRegex().replaceEach(t, spellYear);
    t = cardinalRegex().replaceEach(t, spellCardinal);
    return t;
}

std::string normalizeForFrontend(const std::string& text) {
    if (auto g = grammar(text, "en"); g && !canonicallyEqual(*g, text)) return *g;
    return normalize(text);
}

}  // namespace EnglishTextNormalizer

namespace LexnormTextNormalizer {

namespace {
constexpr std::array<std::pair<Language, const char*>, 7> kCodes{{{Language::english, "en"},
                                                                  {Language::mandarin, "zh"},
                                                                  {Language::japanese, "ja"},
                                                                  {Language::french, "fr"},
                                                                  {Language::spanish, "es"},
                                                                  {Language::german, "de"},
                                                                  {Language::hindi, "hi"}}};
}  // namespace

std::string rawValue(Language l) {
    for (const auto& [lang, code] : kCodes)
        if (lang == l) return code;
    return "en";
}

std::optional<Language> fromRawValue(const std::string& code) {
    for (const auto& [lang, c] : kCodes)
        if (code == c) return lang;
    return std::nullopt;
}

std::string normalize(const std::string& text, Language language) {
    return grammar(text, rawValue(language).c_str()).value_or(text);
}

}  // namespace LexnormTextNormalizer

namespace EnglishInitialisms {
const std::set<std::string>& letterNameOverrides() {
    static const std::set<std::string> words{"AI", "US"};
    return words;
}
}  // namespace EnglishInitialisms

}  // namespace ostrel
