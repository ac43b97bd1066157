#include "speech/ASR/Shared/TranscriptText.hpp"

#include <array>
#include <string_view>

namespace ostrel::TranscriptText {

namespace {

constexpr std::array<std::string_view, 19> kSpaceSeparators{
    " ", "\t", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000", "\t"};

std::size_t separatorAt(std::string_view s, std::size_t pos) {
    for (auto sep : kSpaceSeparators)
        if (s.substr(pos, sep.size()) == sep) return sep.size();
    return 0;
}

std::size_t separatorEndingAt(std::string_view s, std::size_t end) {
    for (auto sep : kSpaceSeparators)
        if (end >= sep.size() && s.substr(end - sep.size(), sep.size()) == sep) return sep.size();
    return 0;
}

}  // namespace

std::string removeTags(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "<|") == 0) {
            // The match ends at the first "|" after the opening marks; it must be followed by ">".
            const std::size_t bar = text.find('|', i + 2);
            if (bar != std::string::npos && bar + 1 < text.size() && text[bar + 1] == '>') {
                i = bar + 2;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

bool isControlPiece(const std::string& piece) {
    static const std::string mark = "\u2581";
    std::string_view s(piece);
    if (s.substr(0, mark.size()) == mark) s.remove_prefix(mark.size());
    if (s.size() < 3 || s.front() != '<' || s.back() != '>') return false;
    // "<|...|>" is a tag only without a "|" inside, as removeTags has it.
    const bool tag = s.size() >= 5 && s[1] == '|' && s[s.size() - 2] == '|';
    const std::string_view inner = tag ? s.substr(2, s.size() - 4) : s.substr(1, s.size() - 2);
    for (const char c : inner) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

std::string trimSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string trimHorizontalWhitespace(const std::string& text) {
    std::string_view s(text);
    std::size_t begin = 0, end = s.size();
    while (begin < end) {
        const std::size_t n = separatorAt(s, begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = separatorEndingAt(s.substr(0, end), end);
        if (n == 0) break;
        end -= n;
    }
    return std::string(s.substr(begin, end - begin));
}

std::string wordMarksToSpaces(const std::string& text) {
    static const std::string mark = "\u2581";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, mark.size(), mark) == 0) {
            out += ' ';
            i += mark.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace ostrel::TranscriptText
