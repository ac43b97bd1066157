#include <array>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"
#include "itn/en/money_measure.hpp"

namespace lexnorm::itn::en {

namespace {

using cardinal::words_to_int64;
using Pair = std::pair<std::string_view, std::string_view>;

const std::vector<Pair> UNITS{
    {" kilo watt hours", "kWh"}, {" giga watt hours", "gWh"}, {" mega watt hours", "MWh"},
    {" watt hours", "Wh"}, {" kilograms force", "kgf"}, {" astronomical units", "au"},
    {" miles per hour", "mph"}, {" kilometers per hour", "km/h"}, {" square kilometers", "km\u00B2"},
    {" square kilometer", "km\u00B2"}, {" square meters", "m\u00B2"}, {" square meter", "m\u00B2"},
    {" square feet", "sq ft"}, {" square foot", "sq ft"}, {" square miles", "sq mi"},
    {" square mile", "sq mi"}, {" cubic meters", "m\u00B3"}, {" cubic meter", "m\u00B3"},
    {" cubic deci meters", "dm\u00B3"}, {" cubic decimeters", "dm\u00B3"}, {" peta bytes", "pb"},
    {" petabytes", "pb"}, {" giga bytes", "gb"}, {" gigabytes", "gb"}, {" mega bytes", "mb"},
    {" megabytes", "mb"}, {" kilo bytes", "kb"}, {" kilobytes", "kb"}, {" kilobits", "kb"},
    {" bytes", "b"}, {" megawatts", "mW"}, {" megawatt", "mW"}, {" kilowatts", "kW"},
    {" kilowatt", "kW"}, {" gigawatts", "gW"}, {" watts", "W"}, {" watt", "W"},
    {" horsepower", "hp"}, {" gigabits per second", "gbps"}, {" gigabit per second", "gbps"},
    {" megabits per second", "mbps"}, {" megabit per second", "mbps"}, {" degrees celsius", "\u00B0C"},
    {" degree celsius", "\u00B0C"}, {" degrees fahrenheit", "\u00B0F"}, {" degree fahrenheit", "\u00B0F"},
    {" kelvin", "K"}, {" megahertz", "mhz"}, {" kilohertz", "khz"}, {" hertz", "hz"},
    {" milli volt", "mv"}, {" millivolts", "mv"}, {" volts", "v"}, {" volt", "v"},
    {" mega siemens", "ms"}, {" micrometers", "\u03BCm"}, {" micrometer", "\u03BCm"},
    {" nanometers", "nm"}, {" nanometer", "nm"}, {" millimeters", "mm"}, {" millimeter", "mm"},
    {" centimeters", "cm"}, {" centimeter", "cm"}, {" kilometers", "km"}, {" kilometer", "km"},
    {" meters", "m"}, {" meter", "m"}, {" feet", "ft"}, {" foot", "ft"}, {" miles", "mi"},
    {" mile", "mi"}, {" ounces", "oz"}, {" ounce", "oz"}, {" kilograms", "kg"}, {" kilogram", "kg"},
    {" grams", "g"}, {" gram", "g"}, {" kilo liters", "kl"}, {" milliliters", "ml"},
    {" milliliter", "ml"}, {" liters", "l"}, {" liter", "l"}, {" c c", "cc"}, {" hectares", "ha"},
    {" hectare", "ha"}, {" hours", "h"}, {" hour", "h"}, {" lumens", "lm"}, {" lumen", "lm"},
    {" percent", "%"},
};

const std::vector<Pair> FALLBACK{
    {"foot", "ft"}, {"feet", "ft"}, {"mile", "mi"}, {"miles", "mi"}, {"hour", "h"}, {"hours", "h"},
    {"gram", "g"}, {"grams", "g"}, {"meter", "m"}, {"meters", "m"}, {"liter", "l"}, {"liters", "l"},
    {"litre", "l"}, {"litres", "l"}, {"second", "s"}, {"seconds", "s"}, {"minute", "min"},
    {"minutes", "min"}, {"hectare", "ha"}, {"hectares", "ha"}, {"kilogram", "kg"}, {"kilograms", "kg"},
    {"kilometer", "km"}, {"kilometers", "km"}, {"decimeter", "dm"}, {"decimeters", "dm"},
    {"deci meter", "dm"}, {"deci meters", "dm"}, {"nanometer", "nm"}, {"nanometers", "nm"},
    {"centimeter", "cm"}, {"centimeters", "cm"}, {"millimeter", "mm"}, {"millimeters", "mm"},
    {"micrometer", "\u03BCm"}, {"micrometers", "\u03BCm"}, {"milliliter", "ml"}, {"milliliters", "ml"},
};

// Step 4 of the number-and-unit reading: a decimal or a whole number. A whole number and a
// fraction ("two and a half percent") is one amount: written whole, never its number alone.
std::optional<std::string> read_number(std::string_view number_text) {
    std::string_view t = text::trim(number_text);
    if (text::contains(t, " point ") || (t.size() > 5 && t.starts_with("point "))) return decimal::parse(t);
    if (auto m = decimal::parse_mixed_number(t)) return m;
    if (auto v = words_to_int64(t)) return text::decimal(*v);
    return std::nullopt;
}

std::optional<std::string> symbol_after(std::string_view t, std::string_view marker, std::string_view& before) {
    std::size_t p = t.rfind(marker);
    if (p == std::string_view::npos) return std::nullopt;
    before = t.substr(0, p);
    return measure::get_unit_symbol(t.substr(p + marker.size()));
}

}  // namespace

namespace decimal {

namespace {

bool holds_scale_word(std::string_view t) {
    for (const auto& w : text::words(t))
        if (w == "thousand" || w == "million" || w == "billion" || w == "trillion") return true;
    return false;
}

}  // namespace

std::optional<std::string> parse_point_decimal(std::string_view t) {
    bool negative = false;
    if (t.size() > 5 && t.starts_with("minus ")) {
        negative = true;
        t.remove_prefix(6);
    } else if (t.size() >= 9 && t.starts_with("negative ")) {
        negative = true;
        t.remove_prefix(9);
    }
    std::string integer;
    std::string_view fraction;
    if (t.size() > 5 && t.starts_with("point ")) {
        fraction = t.substr(6);
    } else {
        if (!text::contains(t, " point ")) return std::nullopt;
        std::size_t p = t.find(" point ");
        if (t.find(" point ", p + 1) != std::string_view::npos) return std::nullopt;
        std::string_view i = t.substr(0, p);
        fraction = t.substr(p + 7);
        if (!i.empty()) {
            auto v = words_to_int64(i);
            if (!v) return std::nullopt;
            integer = text::decimal(*v);
        }
    }
    std::string digits;
    for (const auto& w : text::words(fraction)) {
        if (w == "zero" || w == "o" || w == "oh") {
            digits += '0';
        } else if (auto d = cardinal::single_digit_char(w)) {
            digits += *d;
        } else if (auto v = words_to_int64(w)) {
            digits += text::decimal(*v);
        } else {
            return std::nullopt;
        }
    }
    if (digits.empty()) return std::nullopt;
    return (negative ? "-" : "") + integer + "." + digits;
}

std::optional<std::string> parse_mixed_number(std::string_view t) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> FRACTIONS{{
        {" and a half", "5"}, {" and one half", "5"}, {" and a quarter", "25"}, {" and one quarter", "25"},
        {" and three quarters", "75"},
    }};
    bool negative = false;
    if (t.starts_with("minus ")) {
        negative = true;
        t.remove_prefix(6);
    }
    for (const auto& [said, digits] : FRACTIONS) {
        if (!t.ends_with(said)) continue;
        auto v = words_to_int64(t.substr(0, t.size() - said.size()));
        if (!v) return std::nullopt;
        return (negative ? "-" : "") + text::decimal(*v) + "." + std::string(digits);
    }
    return std::nullopt;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view S = text::trim(input);
    const std::string Ls = text::lower(S);
    const std::string_view L = Ls;
    std::string_view scale;
    if (L.size() > 7 && L.ends_with("trillion")) scale = "trillion";
    else if (L.ends_with("billion")) scale = "billion";
    else if (L.ends_with("million")) scale = "million";
    else if (L.ends_with("thousand")) scale = "thousand";
    if (!scale.empty()) {
        std::string_view n = text::trim(L.substr(0, L.size() - scale.size()));
        std::string written = S.size() == L.size() ? std::string(S.substr(S.size() - scale.size())) : std::string(scale);
        // A lower scale after a higher one ("one million two hundred thousand") closes one
        // whole number, not a number of thousands.
        if (holds_scale_word(n)) {
            if (auto v = words_to_int64(L)) return text::decimal(*v);
        } else if (text::contains(n, " point ")) {
            if (auto d = parse_point_decimal(n)) return *d + " " + written;
        } else if (auto m = parse_mixed_number(n)) {
            return *m + " " + written;
        } else if (auto v = words_to_int64(n)) {
            return text::decimal(*v) + " " + written;
        }
    }
    if (auto m = parse_mixed_number(L)) return m;
    return parse_point_decimal(L);
}

}  // namespace decimal

namespace measure {

const std::vector<std::pair<std::string_view, std::string_view>>& get_unit_mappings() { return UNITS; }

std::optional<std::string> get_unit_symbol(std::string_view input) {
    std::string_view t = text::trim(input);
    for (const auto& [spoken, symbol] : UNITS) {
        std::string_view s = text::trim(spoken);
        if (t == s) return std::string(symbol);
        std::string_view bare = s;
        while (bare.ends_with('s')) bare.remove_suffix(1);
        if (t == bare) return std::string(symbol);
    }
    for (const auto& [spoken, symbol] : FALLBACK)
        if (t == spoken) return std::string(symbol);
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> parse_number_and_unit(std::string_view t) {
    bool negative = false;
    if (t.size() > 5 && t.starts_with("minus ")) {
        negative = true;
        t.remove_prefix(6);
    }
    std::string unit;
    std::string_view number_text;
    std::string_view before;
    if (t.size() > 14 && t.ends_with(" miles per hour")) {
        unit = "mph";
        number_text = t.substr(0, t.size() - 15);
    } else if (text::contains(t, " square ")) {
        auto symbol = symbol_after(t, " square ", before);
        if (!symbol) return std::nullopt;
        unit = *symbol == "ft" ? "sq ft" : *symbol == "mi" ? "sq mi" : *symbol + "\u00B2";
        number_text = before;
    } else if (text::contains(t, " cubic ")) {
        auto symbol = symbol_after(t, " cubic ", before);
        if (!symbol) return std::nullopt;
        unit = *symbol + "\u00B3";
        number_text = before;
    } else {
        bool found = false;
        for (const auto& [spoken, symbol] : UNITS) {
            if (t.ends_with(spoken)) {
                unit = symbol;
                number_text = t.substr(0, t.size() - spoken.size());
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    auto number = read_number(number_text);
    if (!number) return std::nullopt;
    return std::pair{(negative ? "-" : "") + *number, unit};
}

std::optional<std::string> parse(std::string_view input) {
    const std::string lowered = text::lower(input);
    const std::string_view L = text::trim(lowered);
    if (L.size() > 14 && L.ends_with(" miles per hour")) {
        if (auto n = read_number(text::trim(L.substr(0, L.size() - 15)))) return *n + " mph";
    } else if (L.size() >= 38 && L.ends_with(" kilograms force per square centimeter")) {
        if (auto n = read_number(text::trim(L.substr(0, L.size() - 38)))) return *n + " kgf/cm\u00B2";
    } else {
        for (auto [marker, power] : {std::pair<std::string_view, std::string_view>{" per square ", "\u00B2"},
                                     {" per cubic ", "\u00B3"}}) {
            std::size_t p = L.find(marker);
            if (p == std::string_view::npos) continue;
            auto n = read_number(text::trim(L.substr(0, p)));
            auto unit = get_unit_symbol(L.substr(p + marker.size()));
            if (n && unit) return *n + " /" + *unit + std::string(power);
            goto whole;
        }
        if (std::size_t p = L.find(" per "); p != std::string_view::npos) {
            auto first = parse_number_and_unit(L.substr(0, p));
            auto second = get_unit_symbol(L.substr(p + 5));
            if (first && second) return first->first + " " + first->second + "/" + *second;
        }
    }
whole:
    if (auto nu = parse_number_and_unit(L)) return nu->first + " " + nu->second;
    return std::nullopt;
}

}  // namespace measure

}  // namespace lexnorm::itn::en
