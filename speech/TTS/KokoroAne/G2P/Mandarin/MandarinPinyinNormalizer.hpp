#pragma once

#include <optional>
#include <string>

namespace ostrel {

// Written pinyin syllables to syllable values.
struct MandarinPinyinNormalizer {
    struct Syllable {
        std::string base;  // toneless pinyin, ü written v
        int tone = 5;      // 1 to 4, 5 neutral
        bool erhua = false;

        Syllable() = default;
        Syllable(std::string b, int t, bool e = false) : base(std::move(b)), tone(t), erhua(e) {}
        bool operator==(const Syllable&) const = default;
    };

    // Tone-mark form (zhōng): marked vowels become their letters, the last mark sets the tone
    // (5 without one). Canonically equivalent spellings read alike. Never fails.
    static Syllable normalize(const std::string& text);
    // Tone-digit form (zi4, lü4, NV3): none unless a-z/ü letters are followed by a digit 1 to 5.
    static std::optional<Syllable> parseDigitForm(const std::string& text);
};

}  // namespace ostrel
