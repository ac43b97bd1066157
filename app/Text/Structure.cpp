#include "app/Text/Structure.hpp"

#include "app/Text/TextTools.hpp"

#include <algorithm>

namespace wendlow {

using namespace text;

namespace {

const UStr wordMark(u"\u2581");

bool opensWord(const std::string& token) {
    return token.rfind("\xE2\x96\x81", 0) == 0 || (!token.empty() && token[0] == ' ');
}

std::vector<Structure::Word> fallbackWords(const std::string& text) {
    std::vector<Structure::Word> out;
    for (const auto& piece : split(u(text), u' ', false)) out.push_back({s8(piece), 0, 1.0f});
    return out;
}

}  // namespace

std::vector<Structure::Word> Structure::words(const std::string& text, const std::vector<Transcript::Token>& tokens) {
    if (tokens.empty()) return fallbackWords(text);
    std::vector<Word> out;
    UStr current;
    double gap = 0;
    float confidence = 1.0f;
    double latestEnd = 0;
    for (const auto& t : tokens) {
        const bool opens = opensWord(t.token) || current.isEmpty();
        const UStr cleaned = trimBlank(replaceText(u(t.token), wordMark, UStr()));
        if (opens) {
            const double g = std::max(0.0, t.start - latestEnd);
            if (!current.isEmpty()) {
                out.push_back({s8(current), gap, confidence});
                current.remove();
                confidence = 1.0f;
            }
            gap = g;
        }
        current += cleaned;
        confidence = std::min(confidence, t.confidence);
        latestEnd = std::max(latestEnd, t.end);
    }
    if (!current.isEmpty()) out.push_back({s8(current), gap, confidence});

    if (length(u(joined(out))) >= length(u(text)) / 2) return out;
    return fallbackWords(text);
}

std::string Structure::joined(const std::vector<Word>& words) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i].text;
    }
    return out;
}

std::string Structure::paragraphs(const std::vector<Word>& words, double pause) {
    if (words.empty()) return std::string();
    std::string out = words[0].text;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& prev = words[i - 1].text;
        const char last = prev.empty() ? '\0' : prev.back();
        const bool sentenceEnd = last == '.' || last == '!' || last == '?';
        out += (sentenceEnd && words[i].gapBefore >= pause) ? "\n\n" : " ";
        out += words[i].text;
    }
    return out;
}

}  // namespace wendlow
