#pragma once

#include <string>
#include <vector>

namespace ostrel::tts_text {

// Unicode helpers of the synthesis front end (ICU stays behind them).
bool containsNumeric(const std::string& utf8);     // any character of a Unicode number class
std::string keepNumeric(const std::string& utf8, bool keepMinus);
std::vector<std::string> graphemes(const std::string& utf8);
std::string trimBlanksAndTabs(const std::string& s);
std::string lowerAscii(std::string s);
std::vector<std::string> splitDropEmpty(const std::string& s, char sep);
std::string replaceAll(std::string s, const std::string& from, const std::string& to);
std::string join(const std::vector<std::string>& parts, const std::string& sep);

}  // namespace ostrel::tts_text
