#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

namespace StringUtils {

// Levenshtein distance over any sequences whose elements compare with ==; insertions,
// deletions and substitutions each cost 1.
template <class Sequence>
int levenshteinDistance(const Sequence& a, const Sequence& b) {
    const std::size_t m = std::size(a), n = std::size(b);
    if (m == 0) return static_cast<int>(n);
    if (n == 0) return static_cast<int>(m);
    std::vector<std::vector<int>> table(m + 1, std::vector<int>(n + 1, 0));
    for (std::size_t j = 0; j <= n; ++j) table[0][j] = static_cast<int>(j);
    for (std::size_t i = 0; i <= m; ++i) table[i][0] = static_cast<int>(i);
    auto ai = std::begin(a);
    for (std::size_t i = 1; i <= m; ++i, ++ai) {
        auto bj = std::begin(b);
        for (std::size_t j = 1; j <= n; ++j, ++bj)
            table[i][j] = std::min({table[i - 1][j] + 1, table[i][j - 1] + 1, table[i - 1][j - 1] + (*ai == *bj ? 0 : 1)});
    }
    return table[m][n];
}

// Over user-perceived characters of two UTF-8 strings; canonically equivalent characters are equal.
int levenshteinDistance(const std::string& a, const std::string& b);
inline int levenshteinDistance(const char* a, const char* b) { return levenshteinDistance(std::string(a), std::string(b)); }

// The UTF-8 text in lower case, by the root locale's rules.
std::string lowercased(const std::string& text);

// A whole decimal integer with an optional sign ("+7", "-12"): none for anything else, an empty
// text, or a value outside 64 bits.
std::optional<std::int64_t> parseInteger(const std::string& text);

// The UTF-8 text split into user-perceived characters, each in canonical composed form.
std::vector<std::string> characters(const std::string& text);

}  // namespace StringUtils
}  // namespace ostrel
