// Spoken numbers of a dictation written as digits, with the forms that read better
// as words given back.
#pragma once

#include <string>
#include <string_view>

namespace wendlow::Numbers {

// The whole text, line by line; line breaks are kept exactly. Never fails.
std::string apply(std::string_view text);

// The steps of one line, open for tests.
bool containsNumberWord(std::string_view line);
// Whether the line holds a sentence or clause mark spoken as a command ("comma",
// "question mark"), as the normaliser decides it; such a line goes through the normaliser
// like one with a number word.
bool containsSpokenMark(std::string_view line);
// Whether the line holds a spoken title before a capitalised name ("mister Smith"); such a
// line goes through the normaliser too.
bool containsTitleBeforeName(std::string_view line);
std::string joinDigitRuns(std::string_view line);
std::string restoreOrdinals(std::string_view line);
std::string restoreSmallNumbers(std::string_view line);
std::string applyLine(std::string_view line);

}  // namespace wendlow::Numbers
