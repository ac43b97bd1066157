#include "app/UI/StylePreviewRules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>
#include <vector>

namespace wendlow::stylerules {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimSpaces(const std::string& s, const char* set = " \t") {
    const auto a = s.find_first_not_of(set);
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(set);
    return s.substr(a, b - a + 1);
}

// The word without a trailing comma.
std::string bare(const std::string& word) {
    std::string w = word;
    if (!w.empty() && w.back() == ',') w.pop_back();
    return w;
}

bool isFiller(const std::string& word) {
    static const std::array<std::string_view, 8> fillers{"um", "uh", "uhm", "hm", "mhm", "er", "ah", "eh"};
    const std::string w = lower(bare(word));
    return std::find(fillers.begin(), fillers.end(), w) != fillers.end();
}

bool isShortFunctionWord(const std::string& word) {
    static const std::array<std::string_view, 16> words{"the", "a",  "an", "i",  "to", "of", "and", "in",
                                                        "is",  "it", "on", "at", "for", "we", "my", "that"};
    const std::string w = lower(word);
    return std::find(words.begin(), words.end(), w) != words.end();
}

}  // namespace

std::string clean(const std::string& text, const Style& style) {
    const std::string trimmed = trimSpaces(text, " \t\r\n");
    if (trimmed.empty()) return {};
    std::vector<std::string> words;
    std::istringstream in(trimmed);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<std::string> out;
    for (const auto& w : words) {
        if (style.removeFillers && isFiller(w)) continue;
        if (style.fixStutters && !out.empty() && w.back() != ',' && out.back().back() != ',' &&
            isShortFunctionWord(w) && lower(w) == lower(out.back()))
            continue;
        out.push_back(w);
    }
    std::string joined;
    for (const auto& w : out) joined += (joined.empty() ? "" : " ") + w;
    return joined;
}

std::string capitalizeFirst(const std::string& text) {
    if (text.empty() || !std::islower(static_cast<unsigned char>(text[0]))) return text;
    std::string out = text;
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

std::string finish(const std::string& text, const Style& style) {
    std::string t = text;
    if (style.punctuation == Style::Punctuation::light) {
        std::size_t end = t.size();
        while (end > 0 && t[end - 1] == ' ') --end;
        std::size_t start = end;
        while (start > 0 && t[start - 1] == '.') --start;
        if (start < end) t.erase(start);
    } else if (style.punctuation == Style::Punctuation::none) {
        static const std::string ellipsis = "\u2026";
        std::string out;
        for (std::size_t i = 0; i < t.size();) {
            std::size_t len = 0;
            if (t.compare(i, ellipsis.size(), ellipsis) == 0) len = ellipsis.size();
            else if (std::string_view(",.!?;:").find(t[i]) != std::string_view::npos) len = 1;
            const bool beforeBreak = i + len >= t.size() || t[i + len] == ' ' || t[i + len] == '\n';
            if (len > 0 && beforeBreak) {
                i += len;
                continue;
            }
            out += t[i++];
        }
        std::string collapsed;
        for (char c : out)
            if (!(c == ' ' && !collapsed.empty() && collapsed.back() == ' ')) collapsed += c;
        t = collapsed;
    }
    if (style.casing == Style::Casing::lowercase) t = lower(t);
    return trimSpaces(t, " ");
}

}  // namespace wendlow::stylerules
