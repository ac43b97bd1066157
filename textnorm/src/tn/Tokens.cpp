#include "tn/Tokens.hpp"

#include "tn/Text.hpp"

namespace lexnorm::tn {
namespace {

constexpr std::string_view kSpace = " ";

bool isEdgeMark(char32_t c) {
    switch (c) {
    case U'!': case U'"': case U'(': case U')': case U',': case U'.': case U':':
    case U';': case U'?': case U'[': case U']': case U'`': case U'{': case U'}':
        return true;
    default:
        return false;
    }
}

bool isInnerMark(char32_t c) {
    switch (c) {
    case U'!': case U'\'': case U'(': case U')': case U'?': case U'[': case U']':
    case U'{': case U'}': case 0x00A7: case 0x2013:
        return true;
    default:
        return false;
    }
}

bool isClosingMark(char32_t c) {
    return c == U'!' || c == U')' || c == U'?' || c == U']' || c == U'}' || c == 0x2013;
}

struct Char {
    char32_t cp;
    std::size_t begin, end;
};

void cutWord(std::string_view word, std::string_view separator, std::vector<Pretoken>& out) {
    std::vector<Char> chars;
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t begin = i;
        const char32_t cp = nextCodePoint(word, i);
        chars.push_back({cp, begin, i});
    }
    bool first = true;
    auto emit = [&](std::size_t begin, std::size_t end) {
        out.push_back({std::string(word.substr(begin, end - begin)), first ? separator : std::string_view()});
        first = false;
    };
    std::size_t lead = 0;
    while (lead < chars.size() && isEdgeMark(chars[lead].cp)) ++lead;
    if (lead == chars.size()) {
        for (const Char& c : chars) emit(c.begin, c.end);
        return;
    }
    std::size_t trail = chars.size();
    while (trail > lead && isEdgeMark(chars[trail - 1].cp)) --trail;
    for (std::size_t k = 0; k < lead; ++k) emit(chars[k].begin, chars[k].end);
    std::size_t runStart = chars[lead].begin;
    for (std::size_t k = lead; k < trail; ++k) {
        if (!isInnerMark(chars[k].cp)) continue;
        if (chars[k].begin > runStart) emit(runStart, chars[k].begin);
        emit(chars[k].begin, chars[k].end);
        runStart = chars[k].end;
    }
    if (chars[trail - 1].end > runStart) emit(runStart, chars[trail - 1].end);
    for (std::size_t k = trail; k < chars.size(); ++k) emit(chars[k].begin, chars[k].end);
}

}  // namespace

std::vector<Pretoken> pretokenize(std::string_view text) {
    std::vector<Pretoken> out;
    const auto words = splitWhite(text);
    for (std::size_t i = 0; i < words.size(); ++i) cutWord(words[i], i == 0 ? std::string_view() : kSpace, out);
    return out;
}

void push_detokenized(std::string& output, std::string_view separator, std::string_view text) {
    if (!separator.empty()) {
        output.append(separator);
    } else if (!output.empty() && !text.empty()) {
        std::size_t start = 0;
        const char32_t last = prevCodePoint(output, output.size(), start);
        const char first = text[0];
        if (isClosingMark(last) && (isAsciiLetter(first) || isDigit(first))) output.push_back(' ');
    }
    output.append(text);
}

}  // namespace lexnorm::tn
