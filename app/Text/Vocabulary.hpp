#pragma once

#include <string>
#include <vector>

namespace wendlow {

// User dictionary matching: runs of words that sound like a term, or spell it apart from
// case, spaces and hyphens, become the term. Also the phonetic key, consonant skeleton,
// sound-alike test and edit distance that word-pack correction shares.
struct Vocabulary {
    Vocabulary() = delete;

    // One word of a line with the punctuation around it.
    struct Word {
        std::string lead;
        std::string core;
        std::string trail;

        std::string text() const { return lead + core + trail; }
        bool operator==(const Word&) const = default;
    };

    static std::string apply(const std::vector<std::string>& terms, const std::string& text);
    // The terms that repeat an earlier one apart from case, spaces and hyphens, each with the
    // earlier term: `apply` uses the first of them.
    struct CaseVariant {
        std::string term;
        std::string first;
        bool operator==(const CaseVariant&) const = default;
    };
    static std::vector<CaseVariant> caseVariants(const std::vector<std::string>& terms);

    static std::string phonetic(const std::string& s);
    static std::string skeleton(const std::string& phon);
    static bool matches(const std::string& candidatePhon, const std::string& keyPhon, const std::string& keySkel);
    // Over grapheme clusters (UTF-8 strings, one per character).
    static int levenshtein(const std::vector<std::string>& a, const std::vector<std::string>& b);
    // 1 - distance / longer length over characters; 1 when both are empty.
    static double similarity(const std::string& a, const std::string& b);

    static std::string spellDigits(const std::string& s);
    static std::vector<Word> tokenize(const std::string& line);
    static std::string letters(const std::string& s);
    static Word merge(const std::string& term, const std::vector<Word>& window);
    static bool addressAligns(const std::vector<Word>& window, const std::string& term);
    static bool looseMatch(const std::string& word, const std::string& keyPhon, const std::string& keySkel);

    // Splits one piece into its opening punctuation, core and closing punctuation.
    static Word strip(const std::string& piece);
    // The string without spaces and hyphen-minus.
    static std::string key(const std::string& s);
};

}  // namespace wendlow
