// The names of marks and symbols that the normaliser writes as the mark ("period",
// "comma", "dash", "question mark"), and whether each one in a text is spoken as the mark
// ("call me period") or used as a word ("the grace period ends").
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/LexicalTagger.hpp"

namespace ostrel::itn {

// One piece of a text split at the space character U+0020, with its byte offset.
struct Piece {
    std::string_view text;
    std::size_t offset;
};

// The pieces of a text split at U+0020 only; empty pieces are dropped, and other white
// space and punctuation stay inside the pieces.
std::vector<Piece> spaceWords(std::string_view text);

struct SymbolWord {
    std::size_t first;  // the index of its first piece
    std::size_t count;  // its pieces: 1, or 2 for "question mark" and the like
    bool clauseMark;    // a sentence or clause mark or a bracket, not a symbol such as "dash"
    bool spokenAsMark;
};

// Whether a piece, in any letter case, is the first word of a symbol word.
bool opensSymbolWord(std::string_view piece);

// The symbol words among the pieces, each decided by the classes `tagger` gives the words
// around it where it stands. A symbol word is used as a word after a determiner ("the
// period", "a comma"), before "of" ("a dash of salt"), after a number when it names a
// symbol ("two plus two", "five dash six"), and after a noun or adjective that opens a noun
// phrase with it: before a finite verb ("the grace period ends"), or after a determiner
// with an adjective before it or a preposition after it ("a long period", "the trial
// period for new staff"). Everywhere else it is spoken as the mark ("call me period", "meet
// me at ten period", "john dot smith", "that is all period").
std::vector<SymbolWord> symbolWords(const std::vector<Piece>& pieces, const platform::LexicalTagger& tagger);

}  // namespace ostrel::itn
