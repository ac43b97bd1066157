#include "speech/Shared/TokenLanguageFilter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ostrel {

namespace {

struct LanguageInfo {
    Language language;
    std::string code;
    Script script;
};

const std::vector<LanguageInfo>& table() {
    static const std::vector<LanguageInfo> t{
        {Language::english, "en", Script::latin},     {Language::spanish, "es", Script::latin},
        {Language::french, "fr", Script::latin},      {Language::german, "de", Script::latin},
        {Language::italian, "it", Script::latin},     {Language::portuguese, "pt", Script::latin},
        {Language::romanian, "ro", Script::latin},    {Language::dutch, "nl", Script::latin},
        {Language::danish, "da", Script::latin},      {Language::swedish, "sv", Script::latin},
        {Language::finnish, "fi", Script::latin},     {Language::hungarian, "hu", Script::latin},
        {Language::estonian, "et", Script::latin},    {Language::latvian, "lv", Script::latin},
        {Language::lithuanian, "lt", Script::latin},  {Language::maltese, "mt", Script::latin},
        {Language::polish, "pl", Script::latin},      {Language::czech, "cs", Script::latin},
        {Language::slovak, "sk", Script::latin},      {Language::slovenian, "sl", Script::latin},
        {Language::croatian, "hr", Script::latin},    {Language::bosnian, "bs", Script::latin},
        {Language::russian, "ru", Script::cyrillic},  {Language::ukrainian, "uk", Script::cyrillic},
        {Language::belarusian, "be", Script::cyrillic}, {Language::bulgarian, "bg", Script::cyrillic},
        {Language::serbian, "sr", Script::cyrillic},  {Language::greek, "el", Script::greek},
    };
    return t;
}

// Decodes one UTF-8 scalar at i; an invalid byte reads as U+FFFD (allowed by no script).
char32_t nextScalar(const std::string& s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        i = s.size();
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

bool asciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool allowed(char32_t c, Script script) {
    switch (script) {
        case Script::latin:
            return (c >= 0x20 && c <= 0x7F) || (c >= 0xA0 && c <= 0x24F) || (c >= 0x300 && c <= 0x36F) ||
                   (c >= 0x1E00 && c <= 0x1EFF);
        case Script::cyrillic:
            return (c >= 0x400 && c <= 0x4FF) || (c >= 0x20 && c <= 0x7F && !asciiLetter(c));
        case Script::greek:
            return (c >= 0x300 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF) || (c >= 0x20 && c <= 0x7F && !asciiLetter(c));
    }
    return false;
}

}  // namespace

const std::vector<Language>& language::allCases() {
    static const std::vector<Language> all = [] {
        std::vector<Language> v;
        for (const auto& i : table()) v.push_back(i.language);
        return v;
    }();
    return all;
}
const std::string& language::rawValue(Language l) { return table()[static_cast<std::size_t>(l)].code; }
std::optional<Language> language::fromRawValue(const std::string& raw) {
    for (const auto& i : table())
        if (i.code == raw) return i.language;
    return std::nullopt;
}
Script language::script(Language l) { return table()[static_cast<std::size_t>(l)].script; }

bool TokenLanguageFilter::matches(const std::string& text, Script script) {
    std::size_t i = 0;
    while (i < text.size())
        if (!allowed(nextScalar(text, i), script)) return false;
    return true;
}

std::string TokenLanguageFilter::stripWordMarks(const std::string& piece) {
    static const std::string mark = "\u2581";
    std::string out;
    out.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size();) {
        if (piece.compare(i, mark.size(), mark) == 0) i += mark.size();
        else out += piece[i++];
    }
    return out;
}

std::optional<TokenLanguageFilter::Choice> TokenLanguageFilter::filterTopK(const std::vector<int>& ids,
                                                                           const std::vector<float>& logits,
                                                                           const Vocabulary& vocabulary, Script script) {
    const std::size_t n = std::min(ids.size(), logits.size());
    if (n == 0) return std::nullopt;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < n; ++i) {
        if (vocabulary.empty()) continue;
        const auto it = vocabulary.find(ids[i]);
        if (it == vocabulary.end()) continue;
        const std::string stripped = stripWordMarks(it->second);
        if (!stripped.empty() && !matches(stripped, script)) continue;
        if (!best || logits[i] > logits[*best]) best = i;
    }
    if (!best) return std::nullopt;
    const float m = *std::max_element(logits.begin(), logits.begin() + static_cast<std::ptrdiff_t>(n));
    float probability = 0;
    if (std::isfinite(m)) {
        float s = 0;
        for (std::size_t i = 0; i < n; ++i) s += std::exp(logits[i] - m);
        if (s > 0) {
            const float p = std::exp(logits[*best] - m) / s;
            probability = std::isnan(p) ? 0.0f : std::min(p, 1.0f);
        }
    }
    return Choice{ids[*best], probability};
}

}  // namespace ostrel
