#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// Writes the Arabic numerals of Mandarin text as Chinese numerals: dates, clock times, four
// currencies, percentages, fractions, decimals and integers. Signs and hyphens stay as they are.
struct MandarinNumberNormalizer {
    using Transform = std::function<std::string(const std::vector<std::string>& groups)>;
    struct Rule {
        std::string pattern;  // ICU regular expression
        Transform transform;  // groups[0] is the whole match; absent groups are empty
    };

    static std::string normalize(const std::string& text);
    static std::string cardinal(std::int64_t n);
    static std::string decimal(const std::string& s);
    static std::string digitString(const std::string& s);

    static std::string intToHanzi(const std::string& s);
    static std::string fourDigitChunk(int c, bool isHighest);
    static std::string apply(const std::string& pattern, const Transform& transform, const std::string& text);
    static const std::vector<Rule>& pipeline();
};

}  // namespace ostrel
