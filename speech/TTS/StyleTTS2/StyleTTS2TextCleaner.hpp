#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// The symbol inventory of the StyleTTS2 text encoder and the mapping of a phoneme string to
// its token ids. Symbols are user-perceived characters; the tables are built once and then
// read from any thread.
namespace StyleTTS2TextCleaner {

extern const char* const padSymbol;    // "$"
extern const char* const punctuation;  // 16 characters, the space last
extern const char* const letters;      // A-Z a-z
extern const char* const ipaLetters;   // 108 characters

const std::vector<std::string>& symbols();
const std::map<std::string, std::int32_t>& dictionary();
int vocabularySize();

// One id per character found in the table (others are dropped), after the pad id 0 when
// prependPad is set. Never fails.
std::vector<std::int32_t> encode(const std::string& text, bool prependPad);

}  // namespace StyleTTS2TextCleaner
}  // namespace ostrel
