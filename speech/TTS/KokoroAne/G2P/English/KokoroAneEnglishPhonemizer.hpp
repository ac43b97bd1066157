#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// English text (already normalised for speech) to the Kokoro phoneme string: words separated by
// single spaces, punctuation the vocabulary knows joined to the word before it. Each word comes
// from the custom lexicon, the letter-name words, the pronunciation lexicon, short capitals spelled
// as letters, the pieces of a hyphenated compound, or the fallback, in that order.
struct KokoroAneEnglishPhonemizer {
    using Lexicon = std::map<std::string, std::vector<std::string>>;
    // One word (its lookup key) to phoneme tokens, or none; may throw.
    using Fallback = std::function<std::optional<std::vector<std::string>>(const std::string& word)>;

    Lexicon wordToPhonemes;
    Lexicon caseSensitiveWordToPhonemes;
    std::map<std::string, std::string> customLexicon;
    std::set<std::string> allowedPunctuation;  // single characters

    // Throws KokoroAneError::inputProcessingFailed for empty input or when nothing resolves;
    // the fallback's own errors pass through.
    std::string phonemize(const std::string& text, const Fallback& fallback) const;

    static std::string normalizeApostrophes(const std::string& text);
    static std::vector<std::string> splitWords(const std::string& text);
    // `characters` are the text's characters; `index` points at an apostrophe.
    static bool startsKnownLeadingApostropheWord(const std::vector<std::string>& characters, std::size_t index);
    static std::string normalizeKey(const std::string& token);

private:
    std::optional<std::string> resolveWord(const std::string& word, const Fallback& fallback) const;
    std::optional<std::string> resolveHyphenatedCompound(const std::string& word, const Fallback& fallback) const;
    std::optional<std::string> spellAsLetterNames(const std::string& word) const;
};

}  // namespace ostrel
