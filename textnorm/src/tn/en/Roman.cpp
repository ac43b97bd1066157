#include "tn/en/Roman.hpp"

#include <array>
#include <utility>

namespace lexnorm::tn::en::roman {
namespace {

constexpr std::array<std::string_view, 6> kChapterWords = {"part", "class", "chapter", "article", "section", "paragraph"};

bool allUpper(std::string_view s) {
    for (char c : s)
        if (!isAsciiUpper(c)) return false;
    return true;
}

// The standard form of 1 to 3999 (IV, not IIII); empty for other values.
std::string canonical(std::int64_t value) {
    if (value < 1 || value > 3999) return {};
    static constexpr std::pair<int, std::string_view> kParts[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"}};
    std::string out;
    for (const auto& [v, text] : kParts) {
        while (value >= v) {
            out += text;
            value -= v;
        }
    }
    return out;
}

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
    for (std::string_view w : kChapterWords) {
        if (key != w) continue;
        // Numerals in capitals are read as written. Lower-case words made of
        // numeral letters are read only when they are well-formed numerals
        // ("chapter iv", but not "part ill" or "class civil"), and a lone "I"
        // after a lower-case word is the pronoun ("the part I liked").
        if (!allUpper(numeral) && asciiUpper(numeral) != canonical(*value)) return std::nullopt;
        if (numeral == "I" && !isAsciiUpper(prefix[0])) return std::nullopt;
        return std::string(prefix) + " " + number_to_words(*value);
    }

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
