#pragma once

#include <string>
#include <vector>

namespace ostrel {

// Cuts text into chunks short enough for one Supertonic-3 inference: whole paragraphs, then
// runs of sentences, then comma parts, then words; a word is never cut. Lengths count
// user-perceived characters. Pure functions.
namespace Supertonic3TextChunker {

const std::vector<std::string>& abbreviations();

std::vector<std::string> chunk(const std::string& text, int maxLen);

std::vector<std::string> splitParagraphs(const std::string& text);
std::vector<std::string> splitSentences(const std::string& text);
void packSentences(const std::string& text, int maxLen, std::vector<std::string>& into);
void packCommas(const std::string& text, int maxLen, std::vector<std::string>& into);
void packWords(const std::string& text, int maxLen, std::vector<std::string>& into);

}  // namespace Supertonic3TextChunker
}  // namespace ostrel
