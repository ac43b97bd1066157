#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPinyinNormalizer.hpp"

#include <unordered_map>
#include <utility>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinText.hpp"

namespace ostrel {

namespace {

// Marked letter (precomposed) -> plain letter and tone; tone 0 sets none.
const std::unordered_map<char32_t, std::pair<char, int>>& toneMarks() {
    static const std::unordered_map<char32_t, std::pair<char, int>> table = {
        {0x0101, {'a', 1}}, {0x00E1, {'a', 2}}, {0x01CE, {'a', 3}}, {0x00E0, {'a', 4}},
        {0x0113, {'e', 1}}, {0x00E9, {'e', 2}}, {0x011B, {'e', 3}}, {0x00E8, {'e', 4}},
        {0x012B, {'i', 1}}, {0x00ED, {'i', 2}}, {0x01D0, {'i', 3}}, {0x00EC, {'i', 4}},
        {0x014D, {'o', 1}}, {0x00F3, {'o', 2}}, {0x01D2, {'o', 3}}, {0x00F2, {'o', 4}},
        {0x016B, {'u', 1}}, {0x00FA, {'u', 2}}, {0x01D4, {'u', 3}}, {0x00F9, {'u', 4}},
        {0x01D6, {'v', 1}}, {0x01D8, {'v', 2}}, {0x01DA, {'v', 3}}, {0x01DC, {'v', 4}},
        {0x00FC, {'v', 0}}, {0x0144, {'n', 2}}, {0x0148, {'n', 3}}, {0x01F9, {'n', 4}},
        {0x1E3F, {'m', 2}},
    };
    return table;
}

}  // namespace

MandarinPinyinNormalizer::Syllable MandarinPinyinNormalizer::normalize(const std::string& text) {
    std::string base;
    base.reserve(text.size());
    int tone = 5;
    for (const auto& character : mandarin_text::characters(text)) {
        // Whole characters are compared in composed form, so a base letter with a combining
        // mark finds the same entry as the precomposed letter.
        const auto composed = mandarin_text::scalars(mandarin_text::nfc(character));
        if (composed.size() == 1) {
            const auto it = toneMarks().find(composed[0]);
            if (it != toneMarks().end()) {
                base += it->second.first;
                if (it->second.second != 0) tone = it->second.second;
                continue;
            }
        }
        base += character;
    }
    return {std::move(base), tone, false};
}

std::optional<MandarinPinyinNormalizer::Syllable> MandarinPinyinNormalizer::parseDigitForm(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char last = text.back();
    if (last < '1' || last > '5') return std::nullopt;
    const std::string rest = mandarin_text::nfc(text.substr(0, text.size() - 1));
    const auto cs = mandarin_text::scalars(rest);
    if (cs.empty() || !mandarin_text::isValidUtf8(rest)) return std::nullopt;
    std::string base;
    for (char32_t c : cs) {
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        if (c == 0x00DC) c = 0x00FC;
        if (c == 0x00FC)
            base += 'v';
        else if (c >= 'a' && c <= 'z')
            base += static_cast<char>(c);
        else
            return std::nullopt;
    }
    return Syllable{std::move(base), last - '0', false};
}

}  // namespace ostrel
