#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrel::LuxTtsEnglishNormalizer {

// Full-width and typographic punctuation to plain forms; "..." to "…".
std::string mapPunctuations(const std::string& text);
// "Dr" → "doctor" and the rest of the fixed list (whole words, any case; a full stop stays).
std::string expandAbbreviations(const std::string& text);
// Numbers, money, fractions, decimals, percentages and ordinals spelled out.
std::string normalizeNumbers(const std::string& text);

// Every match of `pattern` replaced (last to first) by the transform of its group texts.
std::string replace(const std::string& pattern, const std::string& text,
                    const std::function<std::string(const std::vector<std::string>&)>& transform,
                    bool caseInsensitive = false);

std::string cardinalWords(std::int64_t n);
std::string ordinalWords(const std::string& s);
std::string ordinalize(const std::string& words);
std::string expandNumber(std::int64_t n);
std::string expandDollars(const std::string& s);
std::string expandFraction(std::int64_t numerator, std::int64_t denominator);

}  // namespace ostrel::LuxTtsEnglishNormalizer
