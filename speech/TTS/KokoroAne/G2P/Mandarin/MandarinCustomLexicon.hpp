#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "speech/TTS/KokoroAne/G2P/Mandarin/MandarinPinyinNormalizer.hpp"

namespace ostrel {

// The user's pronunciations of Chinese words: each word maps to pinyin syllables with tone
// digits or to finished bopomofo. Text form, one word per line:
//   # comment
//   重庆 chong2 qing4
//   行 @ㄏㄤ2
// Every failure is KokoroAneError::inputProcessingFailed with a text naming the line or word.
class MandarinCustomLexicon {
public:
    struct Token {
        std::variant<MandarinPinyinNormalizer::Syllable, std::string> value;  // syllable or bopomofo

        static Token syllable(MandarinPinyinNormalizer::Syllable s) { return {std::move(s)}; }
        static Token bopomofo(std::string b) { return {std::move(b)}; }
        bool isSyllable() const { return value.index() == 0; }
        const MandarinPinyinNormalizer::Syllable& asSyllable() const { return std::get<0>(value); }
        const std::string& asBopomofo() const { return std::get<1>(value); }
        bool operator==(const Token&) const = default;
    };
    using Tokens = std::vector<Token>;

    struct Match {
        int length = 0;
        Tokens tokens;
    };

    MandarinCustomLexicon() = default;
    // Entries as they are; cannot fail.
    explicit MandarinCustomLexicon(std::unordered_map<std::string, Tokens> entries);
    // Validates and parses every token string.
    static MandarinCustomLexicon fromTokenStrings(const std::map<std::string, std::vector<std::string>>& entries);
    static MandarinCustomLexicon parse(const std::string& text);
    static MandarinCustomLexicon load(const std::filesystem::path& file);
    static const MandarinCustomLexicon& empty();

    MandarinCustomLexicon merged(const MandarinCustomLexicon& other) const;
    // The longest word that equals the characters from `start` on.
    std::optional<Match> longestMatch(const std::vector<std::string>& characters, std::size_t start) const;

    const std::unordered_map<std::string, Tokens>& entries() const { return entries_; }
    int maxKeyCharCount() const { return maxKeyCharCount_; }
    std::size_t count() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    bool operator==(const MandarinCustomLexicon&) const = default;

private:
    std::unordered_map<std::string, Tokens> entries_;
    int maxKeyCharCount_ = 0;
};

}  // namespace ostrel
