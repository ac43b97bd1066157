#include "tn/en/Measure.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace lexnorm::tn::en::measure {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kDimensionUnits = {{
    {"m2", "square meters"}, {"m\u00B2", "square meters"},
    {"km2", "square kilometers"}, {"km\u00B2", "square kilometers"},
    {"cm2", "square centimeters"}, {"cm\u00B2", "square centimeters"},
    {"mm2", "square millimeters"}, {"mm\u00B2", "square millimeters"},
    {"ft2", "square feet"},
    {"m3", "cubic meters"}, {"m\u00B3", "cubic meters"},
    {"km3", "cubic kilometers"}, {"km\u00B3", "cubic kilometers"},
}};

constexpr std::array<std::string_view, 4> kScaleWords = {"thousand", "million", "billion", "trillion"};

// Keys sorted longest first, so candidates come out in the order they are tried.
const std::vector<const std::pair<const std::string, UnitInfo>*>& keysLongestFirst() {
    static const auto kKeys = [] {
        std::vector<const std::pair<const std::string, UnitInfo>*> keys;
        for (const auto& entry : UNITS()) keys.push_back(&entry);
        std::stable_sort(keys.begin(), keys.end(),
                         [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
        return keys;
    }();
    return kKeys;
}

// "3.5-inch", "2.5x".
Answer parseSuffixed(std::string_view t) {
    std::string_view number, suffix;
    std::string suffixText;
    if (const std::size_t dash = t.find('-'); dash != std::string_view::npos) {
        number = t.substr(0, dash);
        suffix = t.substr(dash + 1);
        if (suffix.empty()) return std::nullopt;
    } else if (!t.empty() && (t.back() == 'x' || t.back() == 'X')) {
        number = t.substr(0, t.size() - 1);
        suffix = "x";
    } else {
        return std::nullopt;
    }
    if (!allAsciiLetters(suffix)) return std::nullopt;
    const std::size_t dot = number.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view fraction = number.substr(dot + 1);
    if (!allDigits(fraction)) return std::nullopt;
    const std::string integer = removeChar(number.substr(0, dot), ',');
    if (!allDigits(integer)) return std::nullopt;
    const auto value = parseU128(integer);
    if (!value) return std::nullopt;
    const auto words = try_number_to_words_and(*value);
    if (!words) return std::nullopt;
    return *words + " point " + spell_digits(fraction) + " " + std::string(suffix);
}

bool boundaryOk(std::string_view t, std::string_view key) {
    if (t.size() == key.size()) return true;
    const char before = t[t.size() - key.size() - 1];
    if (key.size() == 1 && isAsciiLetter(key[0])) return before == ' ';
    return before == ' ' || isDigit(before);
}

Answer withUnit(std::string_view key, const UnitInfo& unit, std::string_view t) {
    std::string_view number = trim(t.substr(0, t.size() - key.size()));
    if (number.empty()) return std::nullopt;
    if (key == "s" && number.size() == 4 && allDigits(number) && *parseDigitsU32(number) % 10 == 0)
        return std::nullopt;

    if (containsWhite(number)) {
        std::size_t lastWhite = 0;
        for (std::size_t i = 0; i < number.size();) {
            const std::size_t at = i;
            if (isWhite(nextCodePoint(number, i))) lastWhite = at;
        }
        std::size_t afterWhite = lastWhite;
        nextCodePoint(number, afterWhite);
        const std::string last = asciiLower(number.substr(afterWhite));
        if (std::find(kScaleWords.begin(), kScaleWords.end(), last) != kScaleWords.end()) {
            const std::string digits = removeChar(number.substr(0, lastWhite), ',');
            if (allDigits(digits)) {
                if (const auto value = parseU128(digits)) {
                    if (const auto words = try_number_to_words_and(*value))
                        return *words + " " + last + " " + unit.plural;
                }
            }
        }
    }

    bool negative = false;
    if (number.starts_with("-")) {
        negative = true;
        number = trim(number.substr(1));
    }
    const std::string text = removeChar(number, ',');
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!isDigit(c) && c != '.') return std::nullopt;
    const std::string sign = negative ? "minus " : "";

    if (const std::size_t dot = text.find('.'); dot != std::string::npos) {
        const std::string_view integerText = std::string_view(text).substr(0, dot);
        std::int64_t integer = 0;
        if (!integerText.empty()) {
            const auto v = parseI64(integerText);
            if (!v) return std::nullopt;
            integer = *v;
        }
        const std::string fraction = spell_digits(std::string_view(text).substr(dot + 1));
        // "5. km": no digit after the point; there is no sensible reading of it.
        if (fraction.empty()) return std::nullopt;
        return sign + number_to_words_and(static_cast<u128>(integer)) + " point " + fraction + " " + unit.plural;
    }
    const auto value = parseU128(text);
    if (!value) return std::nullopt;
    const auto words = try_number_to_words_and(*value);
    if (!words) return std::nullopt;
    return sign + *words + " " + (*value == 1 ? unit.singular : unit.plural);
}

Answer parseNumberAndUnit(std::string_view t) {
    for (const auto* entry : keysLongestFirst()) {
        const std::string_view key = entry->first;
        if (!t.ends_with(key) || !boundaryOk(t, key)) continue;
        if (auto answer = withUnit(key, entry->second, t)) return answer;
    }
    return std::nullopt;
}

Answer parsePerUnit(std::string_view t) {
    const std::size_t slash = t.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view left = trim(t.substr(0, slash));
    const std::string_view right = trim(t.substr(slash + 1));
    const auto& units = UNITS();
    const auto it = units.find(right);
    if (it == units.end()) return std::nullopt;
    std::string leftWords;
    if (auto inner = parse(left)) {
        leftWords = *inner;
    } else {
        const std::string digits = removeChar(left, ',');
        if (!allDigits(digits)) return std::nullopt;
        const auto value = parseU128(digits);
        if (!value) return std::nullopt;
        auto words = try_number_to_words_and(*value);
        if (!words) return std::nullopt;
        leftWords = *words;
    }
    return leftWords + " per " + it->second.singular;
}

}  // namespace

const std::map<std::string, UnitInfo, std::less<>>& UNITS() {
    static const std::map<std::string, UnitInfo, std::less<>> kUnits = {
        {"mm", {"millimeter", "millimeters"}},
        {"cm", {"centimeter", "centimeters"}},
        {"m", {"meter", "meters"}},
        {"km", {"kilometer", "kilometers"}},
        {"in", {"inch", "inches"}},
        {"ft", {"foot", "feet"}},
        {"yd", {"yard", "yards"}},
        {"mi", {"mile", "miles"}},
        {"mg", {"milligram", "milligrams"}},
        {"g", {"gram", "grams"}},
        {"kg", {"kilogram", "kilograms"}},
        {"lb", {"pound", "pounds"}},
        {"lbs", {"pound", "pounds"}},
        {"oz", {"ounce", "ounces"}},
        {"t", {"ton", "tons"}},
        {"ml", {"milliliter", "milliliters"}},
        {"l", {"liter", "liters"}},
        {"L", {"liter", "liters"}},
        {"gal", {"gallon", "gallons"}},
        {"km/h", {"kilometer per hour", "kilometers per hour"}},
        {"kmh", {"kilometer per hour", "kilometers per hour"}},
        {"kph", {"kilometer per hour", "kilometers per hour"}},
        {"mph", {"mile per hour", "miles per hour"}},
        {"m/s", {"meter per second", "meters per second"}},
        {"mbps", {"megabit per second", "megabits per second"}},
        {"gbps", {"gigabit per second", "gigabits per second"}},
        {"kbps", {"kilobit per second", "kilobits per second"}},
        {"s", {"second", "seconds"}},
        {"sec", {"second", "seconds"}},
        {"min", {"minute", "minutes"}},
        {"h", {"hour", "hours"}},
        {"hr", {"hour", "hours"}},
        {"hrs", {"hour", "hours"}},
        {"\u00B0C", {"degree Celsius", "degrees Celsius"}},
        {"C", {"degree Celsius", "degrees Celsius"}},
        {"\u00B0F", {"degree Fahrenheit", "degrees Fahrenheit"}},
        {"F", {"degree Fahrenheit", "degrees Fahrenheit"}},
        {"\u00B0K", {"kelvin", "kelvin"}},
        {"KB", {"kilobyte", "kilobytes"}},
        {"MB", {"megabyte", "megabytes"}},
        {"GB", {"gigabyte", "gigabytes"}},
        {"TB", {"terabyte", "terabytes"}},
        {"sq ft", {"square foot", "square feet"}},
        {"sq m", {"square meter", "square meters"}},
        {"sq km", {"square kilometer", "square kilometers"}},
        {"mm\u00B3", {"cubic millimeter", "cubic millimeters"}},
        {"cm\u00B3", {"cubic centimeter", "cubic centimeters"}},
        {"m\u00B3", {"cubic meter", "cubic meters"}},
        {"km\u00B3", {"cubic kilometer", "cubic kilometers"}},
        {"Hz", {"hertz", "hertz"}},
        {"kHz", {"kilohertz", "kilohertz"}},
        {"MHz", {"megahertz", "megahertz"}},
        {"GHz", {"gigahertz", "gigahertz"}},
        {"psi", {"p s i", "p s i"}},
        {"atm", {"atmosphere", "atmospheres"}},
        {"%", {"percent", "percent"}},
    };
    return kUnits;
}

Answer parse_dimension(std::string_view t) {
    const std::size_t space = t.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view unitText = t.substr(space + 1);
    std::string_view spoken;
    for (const auto& [written, name] : kDimensionUnits)
        if (unitText == written) spoken = name;
    if (spoken.empty()) return std::nullopt;
    const std::string_view sides = t.substr(0, space);
    const std::size_t x = sides.find_first_of("xX");
    if (x == std::string_view::npos || x == 0 || x + 1 >= sides.size()) return std::nullopt;
    const std::string_view a = sides.substr(0, x), b = sides.substr(x + 1);
    if (!allDigits(a) || !allDigits(b)) return std::nullopt;
    const auto av = parseU128(a), bv = parseU128(b);
    if (!av || !bv) return std::nullopt;
    const auto aw = try_number_to_words_and(*av), bw = try_number_to_words_and(*bv);
    if (!aw || !bw) return std::nullopt;
    return *aw + " by " + *bw + " " + std::string(spoken);
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty()) return std::nullopt;
    if (auto r = parseSuffixed(t)) return r;
    if (auto r = parse_dimension(t)) return r;
    if (auto r = parseNumberAndUnit(t)) return r;
    return parsePerUnit(t);
}

}  // namespace lexnorm::tn::en::measure
