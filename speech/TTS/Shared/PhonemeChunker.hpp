#pragma once

#include <set>
#include <string>
#include <vector>

namespace ostrel::PhonemeChunker {
// The characters after which a chunk may end: , . ; : ! ? … —
const std::set<std::string>& defaultBoundaryPunctuation();
// Cuts text into trimmed chunks of at most maxLength characters (graphemes), cutting after
// the last blank or boundary mark of each window, else inside a word. maxLength >= 1.
std::vector<std::string> chunk(const std::string& text, int maxLength,
                               const std::set<std::string>& boundaryPunctuation = defaultBoundaryPunctuation());
}  // namespace ostrel::PhonemeChunker
