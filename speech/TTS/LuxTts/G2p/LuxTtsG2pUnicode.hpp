#pragma once

#include <string>

// Unicode helpers of the LuxTTS front end (ICU stays behind them).
namespace ostrel::luxtts_unicode {

std::u32string toScalars(const std::string& utf8);
std::string toUtf8(const std::u32string& scalars);
std::string toUtf8(char32_t c);
std::string lower(const std::string& utf8);
std::string upper(const std::string& utf8);
bool isUpper(char32_t c);
bool isLower(char32_t c);
bool isLetter(char32_t c);
bool isDecimalDigit(char32_t c);
bool isWhitespace(char32_t c);

}  // namespace ostrel::luxtts_unicode
