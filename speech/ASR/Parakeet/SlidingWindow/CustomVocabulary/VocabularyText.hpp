#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::vocabularytext {

// Code points of UTF-8 text, or none when the bytes are not valid UTF-8.
std::optional<std::u32string> decode(const std::string& utf8);
std::string encode(const std::u32string& text);

bool isWhitespaceOrTab(char32_t c);       // category Zs, or tab
bool isSeparatorOrNewline(char32_t c);    // category Z, tab, LF, VT, FF, CR, U+0085
bool isLineBreak(char32_t c);             // LF, VT, FF, CR, U+0085, U+2028, U+2029

std::u32string trim(const std::u32string& text, const std::function<bool(char32_t)>& drop);
// User-perceived characters of UTF-8 text, each as written (no normalisation).
std::vector<std::string> graphemes(const std::string& utf8);

// Lines cut at every line break (a CR LF pair is one); empty lines are dropped.
std::vector<std::u32string> lines(const std::u32string& text);

}  // namespace ostrel::vocabularytext
