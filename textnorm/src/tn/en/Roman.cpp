#include "tn/en/Roman.hpp"

#include <array>

namespace lexnorm::tn::en::roman {
namespace {

constexpr std::array<std::string_view, 6> kChapterWords = {"part", "class", "chapter", "article", "section", "paragraph"};

}  // namespace

std::optional<std::int64_t> numeral_value(std::string_view numeral) {
    std::int64_t total = 0, largest = 0;
    for (auto it = numeral.rbegin(); it != numeral.rend(); ++it) {
        std::int64_t v;
        switch (*it) {
        case 'I': case 'i': v = 1; break;
        case 'V': case 'v': v = 5; break;
        case 'X': case 'x': v = 10; break;
        case 'L': case 'l': v = 50; break;
        case 'C': case 'c': v = 100; break;
        case 'D': case 'd': v = 500; break;
        case 'M': case 'm': v = 1000; break;
        default: return std::nullopt;
        }
        if (v < largest) total -= v;
        else total += v;
        if (v > largest) largest = v;
    }
    return total;
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    const std::size_t space = t.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view prefix = t.substr(0, space);
    const std::string_view numeral = trim(t.substr(space + 1));
    if (numeral.empty()) return std::nullopt;
    const auto value = numeral_value(numeral);
    if (!value) return std::nullopt;

    const std::string key = lower(prefix);
    for (std::string_view w : kChapterWords)
        if (key == w) return std::string(prefix) + " " + number_to_words(*value);

    // After a name the numeral must be written in capitals: lower-case runs of
    // these letters are ordinary words ("We did", "Hello mix").
    if (numeral.size() < 2 || prefix.size() < 2 || !isAsciiUpper(prefix[0])) return std::nullopt;
    for (std::size_t i = 1; i < prefix.size(); ++i)
        if (!isAsciiLower(prefix[i])) return std::nullopt;
    for (char c : numeral)
        if (!isAsciiUpper(c)) return std::nullopt;
    return std::string(prefix) + " " + ordinal::number_to_ordinal_words(*value);
}

}  // namespace lexnorm::tn::en::roman
