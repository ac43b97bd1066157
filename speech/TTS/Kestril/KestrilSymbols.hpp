#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrel {

// The Kestril symbol table: "_" (pad and blank) then the scalars of the StyleTTS2 punctuation,
// letter and IPA literals, counted in Unicode scalars. Tables are built once and then read from
// any thread.
namespace KestrilSymbols {

const std::vector<char32_t>& symbols();
// A scalar met twice keeps its later position.
const std::map<char32_t, std::int32_t>& scalarToID();
// One id per scalar of the text that has one; others are skipped.
std::vector<std::int32_t> sequence(const std::string& text);
// [0, a1, 0, a2, ..., 0, an, 0]; the empty list gives [0].
std::vector<std::int32_t> intersperse(const std::vector<std::int32_t>& ids);
// The scalars of a UTF-8 text (malformed bytes become U+FFFD).
std::vector<char32_t> scalars(const std::string& utf8);
// One scalar as UTF-8.
std::string utf8(char32_t scalar);

}  // namespace KestrilSymbols
}  // namespace ostrel
