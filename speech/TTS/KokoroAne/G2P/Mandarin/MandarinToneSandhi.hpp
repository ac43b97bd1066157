#pragma once

#include <string>
#include <utility>
#include <vector>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPinyinNormalizer.hpp"

namespace ostrel {

using MandarinSyllables = std::vector<MandarinPinyinNormalizer::Syllable>;

// Erhua: a syllable "er" merges into the syllable before it.
struct MandarinErhua {
    static void merge(MandarinSyllables& syllables);
};

// Tone sandhi over a run of syllables with no word information: 不 and 一 before their
// neighbours, and third-tone runs.
struct MandarinToneSandhi {
    static void apply(MandarinSyllables& syllables);
};

// Tone sandhi with word ranges (half-open syllable index ranges) and one part-of-speech tag
// per word; `words` and `tags` have the same length.
struct MandarinToneSandhiPOS {
    using WordRange = std::pair<int, int>;
    static void apply(MandarinSyllables& syllables, const std::vector<WordRange>& words,
                      const std::vector<std::string>& tags);
    static void applyBuYiSandhi(MandarinSyllables& syllables, const std::vector<WordRange>& words,
                                const std::vector<std::string>& tags);
    static void applyThirdToneSandhi(MandarinSyllables& syllables, const std::vector<WordRange>& words);
};

}  // namespace ostrel
