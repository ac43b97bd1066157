// Word classes of words in running text (our stand-in for the system's lexical tagger).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

enum class LexicalClass {
    Noun,
    Verb,
    Adjective,
    Adverb,
    Pronoun,
    Determiner,
    Preposition,
    Conjunction,
    Number,
    Other,
};

// Tags one text. `lexicalClass` gives the class of the word that starts at byte
// `offset` of the text the tagger was made for, or nothing when it has no answer.
class LexicalTagger {
public:
    virtual ~LexicalTagger() = default;
    virtual std::optional<LexicalClass> lexicalClass(std::size_t offset) const = 0;
};

// A small word-class lexicon of common English words; words it does not hold have no
// class. The names of symbols and marks ("period", "dash", "comma") are classed by the
// words around them: a noun after a determiner, adjective, noun or number word ("the
// period", "the time period ends", "two plus two") or before "of" ("dash of salt");
// elsewhere, where they are spoken as the mark ("call me period", "john dot smith"),
// `Other`.
class LexiconTagger final : public LexicalTagger {
public:
    explicit LexiconTagger(std::string_view text) : text_(text) {}
    std::optional<LexicalClass> lexicalClass(std::size_t offset) const override;

    // The lexicon entry of one word (any letter case).
    static std::optional<LexicalClass> classOf(std::string_view word);

private:
    std::string_view text_;
};

}  // namespace platform
