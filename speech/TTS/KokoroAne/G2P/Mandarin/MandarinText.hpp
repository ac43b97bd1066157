#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel::mandarin_text {

// Small Unicode helpers of the Mandarin front-end (ICU stays behind them).

// The UTF-8 text's Unicode scalars; invalid bytes are skipped.
std::vector<char32_t> scalars(const std::string& utf8);
// One scalar as UTF-8.
std::string utf8(char32_t scalar);
// The first scalar of a text, or U+FFFFFFFF for an empty one.
char32_t firstScalar(const std::string& utf8);
// Extended grapheme clusters, as written (no normalisation).
std::vector<std::string> characters(const std::string& utf8);
// Canonical composed form. Keys of the front-end's tables are kept in this form and looked up
// through it, so canonically equivalent spellings find the same entry.
std::string nfc(const std::string& utf8);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(const std::string& bytes);
// A character (grapheme) that counts as whitespace, line breaks included.
bool isWhitespace(const std::string& character);
// Spaces, tabs and the other space separators, not line breaks.
bool isBlank(char32_t scalar);
// The text with blanks (not line breaks) removed from both ends.
std::string trimBlanks(const std::string& utf8);
// The text with whitespace and line breaks removed from both ends.
std::string trimWhitespace(const std::string& utf8);
// The decimal digit value 0 to 9 of a scalar whose numeric value is a whole digit, else -1.
int digitValue(char32_t scalar);
// ASCII upper-case hexadecimal without leading zeros.
std::string hex(std::uint32_t value);

// The whole file's bytes; a platform::Error naming the file when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

}  // namespace ostrel::mandarin_text
