#pragma once

#include <optional>
#include <set>
#include <string>

namespace ostrel {

// English text made speakable before phonemization: the grammars first, seven rules as fallback.
namespace EnglishTextNormalizer {
std::string normalizeForFrontend(const std::string& text);
// The seven rules alone: clock times, decades, decimals, ordinals, leading zeros, years, numbers.
std::string normalize(const std::string& text);
}  // namespace EnglishTextNormalizer

// A language-keyed face of the grammar normaliser.
namespace LexnormTextNormalizer {
enum class Language { english, mandarin, japanese, french, spanish, german, hindi };
std::string rawValue(Language l);
std::optional<Language> fromRawValue(const std::string& code);
// The grammar's spoken form, or the text unchanged when the grammar gives nothing.
std::string normalize(const std::string& text, Language language);
inline constexpr bool isAvailable = true;
}  // namespace LexnormTextNormalizer

namespace EnglishInitialisms {
// Words always spoken as letter names; membership is exact and case-sensitive.
const std::set<std::string>& letterNameOverrides();
}  // namespace EnglishInitialisms

}  // namespace ostrel
