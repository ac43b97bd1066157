#pragma once

#include <string>
#include <vector>

namespace ostrel::kokoro_ane_text {

// Character classes of one extended grapheme cluster, by its first scalar.
bool isLetter(const std::string& character);
bool isNumber(const std::string& character);
bool isWhitespace(const std::string& character);
// Unicode lower case.
std::string lowercased(const std::string& text);
// Only the scalars that are letters (marks included), decimal digits or "'".
std::string lettersDigitsAndApostrophes(const std::string& text);
// True when any scalar is one of the Han ranges the Mandarin front-end reads.
bool looksLikeHanzi(const std::string& text);

}  // namespace ostrel::kokoro_ane_text
