#pragma once

#include <string>

namespace ostrel::TranscriptText {

// Removes every "<|...|>" run that holds no "|" between its marks (a tag piece).
std::string removeTags(const std::string& text);

// Trims spaces and tabs from both ends; line breaks stay.
std::string trimSpacesAndTabs(const std::string& text);

// Trims the tab and every Unicode space separator (U+0020, U+00A0, U+1680, U+2000 to U+200A,
// U+202F, U+205F, U+3000) from both ends; line breaks stay.
std::string trimHorizontalWhitespace(const std::string& text);

// A vocabulary piece that stands for no text: "<unk>", "<s>", "</s>", "<pad>", "<|...|>" and
// the like (after an optional leading U+2581), never "<|a|b|>". Such a piece is never part of a
// transcript.
bool isControlPiece(const std::string& piece);

// Every U+2581 ("▁") replaced by one space.
std::string wordMarksToSpaces(const std::string& text);

}  // namespace ostrel::TranscriptText
