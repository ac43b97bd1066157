#include "tn/en/Address.hpp"

#include "tn/en/Date.hpp"

#include <map>
#include <vector>

namespace lexnorm::tn::en::address {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

struct Tables {
    Table suffix{{"st", "Street"}, {"ave", "Avenue"}, {"blvd", "Boulevard"}, {"rd", "Road"},
                 {"dr", "Drive"}, {"ln", "Lane"}, {"ct", "Court"}, {"pl", "Place"},
                 {"ter", "Terrace"}, {"cir", "Circle"}, {"way", "Way"}, {"pkwy", "Parkway"},
                 {"hwy", "Highway"}, {"expy", "Expressway"}, {"sq", "Square"}, {"trl", "Trail"}};
    Table directional{{"N", "North"}, {"S", "South"}, {"E", "East"}, {"W", "West"},
                      {"NE", "Northeast"}, {"NW", "Northwest"}, {"SE", "Southeast"}, {"SW", "Southwest"}};
    Table state{{"AL", "Alabama"}, {"AK", "Alaska"}, {"AZ", "Arizona"}, {"AR", "Arkansas"},
                {"CA", "California"}, {"CO", "Colorado"}, {"CT", "Connecticut"}, {"DE", "Delaware"},
                {"FL", "Florida"}, {"GA", "Georgia"}, {"HI", "Hawaii"}, {"ID", "Idaho"},
                {"IL", "Illinois"}, {"IN", "Indiana"}, {"IA", "Iowa"}, {"KS", "Kansas"},
                {"KY", "Kentucky"}, {"LA", "Louisiana"}, {"ME", "Maine"}, {"MD", "Maryland"},
                {"MA", "Massachusetts"}, {"MI", "Michigan"}, {"MN", "Minnesota"}, {"MS", "Mississippi"},
                {"MO", "Missouri"}, {"MT", "Montana"}, {"NE", "Nebraska"}, {"NV", "Nevada"},
                {"NH", "New Hampshire"}, {"NJ", "New Jersey"}, {"NM", "New Mexico"}, {"NY", "New York"},
                {"NC", "North Carolina"}, {"ND", "North Dakota"}, {"OH", "Ohio"}, {"OK", "Oklahoma"},
                {"OR", "Oregon"}, {"PA", "Pennsylvania"}, {"RI", "Rhode Island"}, {"SC", "South Carolina"},
                {"SD", "South Dakota"}, {"TN", "Tennessee"}, {"TX", "Texas"}, {"UT", "Utah"},
                {"VT", "Vermont"}, {"VA", "Virginia"}, {"WA", "Washington"}, {"WV", "West Virginia"},
                {"WI", "Wisconsin"}, {"WY", "Wyoming"}};
};

const Tables& tables() {
    static const Tables kTables;
    return kTables;
}

const std::string* lookup(const Table& t, std::string_view key) {
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

}  // namespace

Answer read_house_number(std::string_view word) {
    const auto value = parseDigitsU32(word);
    if (!value) return std::nullopt;
    const std::string year = date::verbalize_year(*value);
    std::string out;
    for (auto w : splitAt(year, ' ')) {
        if (!out.empty()) out.push_back(' ');
        out += w == "oh" ? std::string_view("zero") : w;
    }
    return out;
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (t.empty() || !(isAsciiLetter(t.back()) || isDigit(t.back()))) return std::nullopt;
    const std::string spaced = replaceAll(t, ",", " , ");
    const auto words = splitWhite(spaced);
    if (words.size() < 2) return std::nullopt;

    const Tables& tab = tables();
    std::vector<std::string> parts;
    const auto house = read_house_number(words[0]);
    if (!house) return std::nullopt;
    parts.push_back(*house);

    std::size_t i = 1;
    if (const std::string* dir = lookup(tab.directional, words[1])) {
        parts.push_back(*dir);
        i = 2;
    }
    bool suffixFound = false;
    for (; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (w == ",") return std::nullopt;
        if (const std::string* suffix = lookup(tab.suffix, asciiLower(w))) {
            parts.push_back(*suffix);
            suffixFound = true;
            ++i;
            break;
        }
        // "5 km from 123 Main St": a plain number is never part of a street name.
        if (allDigits(w)) return std::nullopt;
        if (auto ord = ordinal::parse(w)) parts.push_back(*ord);
        else parts.emplace_back(w);
    }
    if (!suffixFound) return std::nullopt;
    if (i < words.size() && words[i] != ",") return std::nullopt;
    for (; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (w == ",") parts.emplace_back(",");
        else if (const std::string* st = lookup(tab.state, w)) parts.push_back(*st);
        else if (w.size() == 5 && allDigits(w)) parts.push_back(spell_digits(w));
        else parts.emplace_back(w);
    }

    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (parts[k] != "," && k > 0) out.push_back(' ');
        out += parts[k];
    }
    return out;
}

}  // namespace lexnorm::tn::en::address
