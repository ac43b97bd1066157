#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speech/Shared/AppLogger.hpp"

namespace ostrel {

// English text to one IPA phoneme string: letter names for a few initialisms, the two
// lexicons, letter names for short all-capital words, then the grapheme-to-phoneme model.
// A plain value with immutable lexicons.
class StyleTTS2Phonemizer {
public:
    using Lexicon = std::map<std::string, std::vector<std::string>>;
    // A word's phoneme tokens from the grapheme-to-phoneme model; none when it gives nothing.
    using GraphemeToPhoneme = std::function<std::optional<std::vector<std::string>>(const std::string& word)>;

    // `g2p` defaults to the shared English model.
    StyleTTS2Phonemizer(Lexicon wordToPhonemes, Lexicon caseSensitiveWordToPhonemes, GraphemeToPhoneme g2p = {});

    // Throws StyleTTS2Error (phonemizationFailed) when no word resolves.
    std::string phonemize(const std::string& text) const;
    // phonemize, then the StyleTTS2 ids with the pad id first.
    std::vector<std::int32_t> encode(const std::string& text) const;

    // Replaces the five diphthong capitals (A O I Y W) by their IPA pairs.
    static std::string expandMisakiShorthand(const std::string& text);

    const Lexicon& wordToPhonemes() const { return wordToPhonemes_; }
    const Lexicon& caseSensitiveWordToPhonemes() const { return caseSensitiveWordToPhonemes_; }

private:
    static std::vector<std::string> splitWords(const std::string& text);
    std::optional<std::vector<std::string>> lookupLexicon(const std::string& word) const;
    static std::string normalizeKey(const std::string& word);
    std::optional<std::string> spellAsLetterNames(const std::string& word) const;

    AppLogger logger_{"StyleTTS2Phonemizer"};
    Lexicon wordToPhonemes_;
    Lexicon caseSensitiveWordToPhonemes_;
    GraphemeToPhoneme g2p_;
};

}  // namespace ostrel
