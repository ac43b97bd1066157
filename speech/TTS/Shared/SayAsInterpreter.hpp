#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// Turns a short piece of text into English words by an SSML say-as kind. Throws nothing;
// text it cannot read comes back as the kind's fall-back (mostly the trimmed text).
namespace SayAsInterpreter {

std::string interpret(const std::string& content, const std::string& interpretAs,
                      const std::optional<std::string>& format = std::nullopt);

// Shared with the English normaliser.
std::string cardinalWords(std::int64_t n);  // "twenty-one", "minus five"
std::string ordinalWord(std::int64_t n);
std::string yearWords(std::int64_t y);
// An optional leading "+" or "-", then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> readWholeNumber(const std::string& text);

}  // namespace SayAsInterpreter
}  // namespace ostrel
