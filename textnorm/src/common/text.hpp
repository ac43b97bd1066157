// Small UTF-8 text helpers shared by every rule of the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexnorm::text {

using i128 = __int128;

// Decodes the code point at byte `i` of valid UTF-8 and advances `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i);
// Appends the UTF-8 form of `cp`.
void append_utf8(std::string& out, char32_t cp);

bool valid_utf8(std::string_view s);
// Unicode White_Space.
bool is_white(char32_t cp);

// Full Unicode lower-case mapping (ASCII text takes a fast path).
std::string lower(std::string_view s);
// True when the first code point is an upper-case letter.
bool starts_upper(std::string_view s);

// Removes white space from both ends.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);

// Pieces between runs of white space; no piece is empty.
std::vector<std::string> words(std::string_view s);
// words[from, to) joined with single spaces.
std::string join(const std::vector<std::string>& words, std::size_t from = 0,
                 std::size_t to = std::string::npos);

// The pieces between every occurrence of `sep` (empty pieces kept).
std::vector<std::string> split_all(std::string_view s, std::string_view sep);

// Removes every leading (trailing) repetition of `part`.
std::string_view strip_leading_all(std::string_view s, std::string_view part);
std::string_view strip_trailing_all(std::string_view s, std::string_view part);

bool contains(std::string_view s, std::string_view part);

// Decimal form without grouping.
std::string decimal(i128 v);
// The value when it fits a signed 64-bit integer.
std::optional<std::int64_t> narrow64(i128 v);
// `v` in decimal, left-padded with zeros to at least `width` digits.
std::string zero_pad(std::int64_t v, std::size_t width);

}  // namespace lexnorm::text
