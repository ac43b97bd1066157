#include "speech/TTS/Shared/PhonemeChunker.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "speech/TTS/Shared/TextUnicode.hpp"

namespace ostrel::PhonemeChunker {
namespace {

bool isWhitespace(const std::string& grapheme) {
    const auto u = icu::UnicodeString::fromUTF8(grapheme);
    if (u.isEmpty()) return false;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
        if (!u_hasBinaryProperty(u.char32At(i), UCHAR_WHITE_SPACE)) return false;
    return true;
}

std::string trimmedJoin(const std::vector<std::string>& g, std::size_t from, std::size_t to) {
    while (from < to && isWhitespace(g[from])) ++from;
    while (to > from && isWhitespace(g[to - 1])) --to;
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += g[i];
    return out;
}

}  // namespace

const std::set<std::string>& defaultBoundaryPunctuation() {
    static const std::set<std::string> marks{",", ".", ";", ":", "!", "?", "\u2026", "\u2014"};
    return marks;
}

std::vector<std::string> chunk(const std::string& text, int maxLength, const std::set<std::string>& boundaryPunctuation) {
    std::vector<std::string> out;
    const auto g = tts_text::graphemes(text);
    if (g.empty()) return out;
    const std::size_t max = static_cast<std::size_t>(std::max(1, maxLength));
    auto append = [&](std::size_t from, std::size_t to) {
        if (auto piece = trimmedJoin(g, from, to); !piece.empty()) out.push_back(std::move(piece));
    };
    if (g.size() <= max) {
        append(0, g.size());
        return out;
    }
    std::size_t p = 0;
    while (p < g.size() && isWhitespace(g[p])) ++p;
    while (g.size() - p > max) {
        const std::size_t e = p + max;
        std::size_t c = e;
        for (std::size_t i = e - 1; i > p; --i) {
            if (isWhitespace(g[i]) || boundaryPunctuation.count(g[i])) {
                c = i + 1;
                break;
            }
        }
        append(p, c);
        p = c;
        while (p < g.size() && isWhitespace(g[p])) ++p;
    }
    if (p < g.size()) append(p, g.size());
    return out;
}

}  // namespace ostrel::PhonemeChunker
