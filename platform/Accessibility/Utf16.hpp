#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> UTF-16 for offsets counted in UTF-16 units. Invalid input becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
// UTF-16 units of the first `codePoints` code points of a UTF-8 text (clamped to its end).
std::size_t utf16Offset(std::string_view utf8, std::size_t codePoints);
// Code points in the first `units` UTF-16 units of a UTF-8 text (clamped to its end).
std::size_t codePointOffset(std::string_view utf8, std::size_t units);

}  // namespace platform
