#pragma once

// Small text helpers shared by the written-to-spoken rules. All take UTF-8 and
// work on code points where the rules speak of characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexnorm::tn {

using u128 = unsigned __int128;

// Unicode White_Space.
bool isWhite(char32_t c);

// Decodes the code point at `i` and advances `i` past it. Malformed bytes are
// returned one at a time as their byte value (callers pass validated text).
char32_t nextCodePoint(std::string_view s, std::size_t& i);
// The code point that ends at `end` (exclusive) and its start offset.
char32_t prevCodePoint(std::string_view s, std::size_t end, std::size_t& start);

std::string_view trim(std::string_view s);
std::string_view trimStart(std::string_view s);
std::string_view trimEnd(std::string_view s);
bool containsWhite(std::string_view s);
// Splits at runs of white space; no piece is empty.
std::vector<std::string_view> splitWhite(std::string_view s);
// Splits at every occurrence of `sep`, keeping empty pieces.
std::vector<std::string_view> splitAt(std::string_view s, char sep);

// Full Unicode lower-case mapping.
std::string lower(std::string_view s);
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

bool isDigit(char c);
bool isAsciiLetter(char c);
bool isAsciiUpper(char c);
bool isAsciiLower(char c);
// Non-empty and ASCII digits only.
bool allDigits(std::string_view s);
bool allAsciiLetters(std::string_view s);

std::string removeChar(std::string_view s, char c);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// Optional single "+" or "-", then one or more ASCII digits; overflow fails.
std::optional<std::int64_t> parseI64(std::string_view s);
// Optional single "+", then one or more ASCII digits; overflow fails.
std::optional<u128> parseU128(std::string_view s);
// One or more ASCII digits (no sign) as an unsigned 32-bit number.
std::optional<std::uint32_t> parseDigitsU32(std::string_view s);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool isValidUtf8(std::string_view s);

}  // namespace lexnorm::tn
