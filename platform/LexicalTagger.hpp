// Word classes of words in running text (our stand-in for the system's lexical tagger).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// The classes an English word may have, one bit each (bit n is LexicalClass n).
struct WordClasses {
    std::uint16_t bits = 0;
    bool has(LexicalClass c) const { return (bits >> static_cast<int>(c)) & 1u; }
    bool empty() const { return bits == 0; }
    bool operator==(const WordClasses&) const = default;
};

// English word classes: the closed classes (pronouns, determiners, prepositions,
// conjunctions, number words, auxiliary verbs, interjections) from our own list, the open
// ones from WordNet's words built into the program, with plurals, verb forms, comparatives
// and clitics ("it's", "don't") taken back to their word. A word with several open classes
// gets the one its neighbour on the left makes likely: after a determiner, adjective or
// number a noun ("the ends"), after a noun or pronoun a verb ("the period ends"), then an
// adverb ("call me today"). Words it does not know have no class.
class LexiconTagger final : public LexicalTagger {
public:
    explicit LexiconTagger(std::string_view text);
    std::optional<LexicalClass> lexicalClass(std::size_t offset) const override;

    // Every class of one word (any letter case); empty when the word is unknown.
    static WordClasses classesOf(std::string_view word);
    // The class of one word out of context: its closed class, else noun, verb, adjective,
    // adverb in that order of preference.
    static std::optional<LexicalClass> classOf(std::string_view word);

private:
    struct Word {
        std::size_t offset;
        LexicalClass cls;
    };
    std::vector<Word> words_;  // the words of the text that have a class, in order
};

}  // namespace platform
