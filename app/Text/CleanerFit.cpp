// Fitting the start of a dictation to the text before the caret.

#include "app/Text/Cleaner.hpp"

#include "app/Text/English.hpp"
#include "app/Text/TextTools.hpp"

#include <unicode/uchar.h>

namespace wendlow {

using namespace text;

namespace {

bool isSentenceEnd(UChar32 c) { return c == '.' || c == '!' || c == '?' || c == '\n' || c == 0x2026; }

bool isContinuation(UChar32 c) {
    return c == ',' || c == ';' || c == ':' || c == '(' || c == '-' || c == 0x2014 || c == '"' || c == '\'' ||
           c == 0x201C || c == 0x2018;
}

bool isNoSpaceAfter(UChar32 c) {
    return c == '(' || c == '-' || c == 0x2014 || c == '"' || c == '\'' || c == 0x201C || c == 0x2018 || c == '/' ||
           c == '[' || c == '{';
}

bool holdsEmojiPresentation(const UStr& ch) {
    for (int32_t i = 0; i < ch.length();) {
        const UChar32 c = ch.char32At(i);
        if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

}  // namespace

std::string Cleaner::capitalizeFirst(const std::string& text) {
    const UStr t = u(text);
    if (t.isEmpty() || !isLowerChar(firstChar(t))) return text;
    return s8(capitalizeFirstChar(t));
}

std::string Cleaner::lowercaseFirstIfCommon(const std::string& text) {
    const UStr t = u(text);
    if (t.isEmpty() || !isUpperChar(firstChar(t))) return text;
    UStr first;
    {
        const auto pieces = split(t, u' ', false);
        first = pieces.empty() ? t : pieces.front();
    }
    const UStr w = trimPunct(first);
    if (w == UStr(u"I") || w.startsWith(UStr(u"I'"))) return text;
    const auto chars = graphemes(w);
    for (size_t i = 1; i < chars.size(); ++i)
        if (isUpperChar(chars[i])) return text;
    if (English::isWord(s8(lower(w)))) return s8(lowercaseFirstChar(t));
    return text;
}

std::string Cleaner::fit(const std::string& text, const Context& context, const Style& style) {
    const bool sentenceCase = style.casing == Style::Casing::sentence;
    if (!context.textBeforeCaret) return sentenceCase ? capitalizeFirst(text) : text;
    const UStr before = u(*context.textBeforeCaret);
    const UStr trimmed = trimWhite(before);
    if (trimmed.isEmpty()) return sentenceCase ? capitalizeFirst(text) : text;

    const UStr lastCh = lastChar(trimmed);
    const UChar32 last = lastCh.char32At(0);
    const bool afterSentence = isSentenceEnd(last) || before.endsWith(UStr(u"\n")) || holdsEmojiPresentation(lastCh);

    std::string out = text;
    if (afterSentence) {
        if (sentenceCase) out = capitalizeFirst(out);
    } else if (sentenceCase && !isContinuation(last)) {
        out = lowercaseFirstIfCommon(out);
    }

    const UChar32 c = lastCP(before);
    if (!isWhite(c) && !isNoSpaceAfter(c)) out = " " + out;
    return out;
}

}  // namespace wendlow
