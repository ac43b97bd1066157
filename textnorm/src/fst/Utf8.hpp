#pragma once
// UTF-8 helpers of the grammar normaliser.

#include <string>
#include <string_view>

namespace lexnorm::fst::utf8 {

bool valid(std::string_view bytes);
// The bytes with every invalid sequence replaced by U+FFFD.
std::string repair(std::string_view bytes);
// Unicode scalar values of valid UTF-8 (invalid sequences become U+FFFD).
std::u32string decode(std::string_view bytes);
void append(std::string& out, char32_t c);
std::string encode(std::u32string_view text);
// Unicode White_Space.
bool isWhiteSpace(char32_t c);

}  // namespace lexnorm::fst::utf8
