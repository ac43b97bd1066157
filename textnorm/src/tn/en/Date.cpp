#include "tn/en/Date.hpp"

#include <array>
#include <utility>

namespace lexnorm::tn::en::date {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march", "april", "may", "june", "july",
    "august", "september", "october", "november", "december"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kAbbreviations = {{
    {"jan", "january"}, {"feb", "february"}, {"mar", "march"}, {"apr", "april"},
    {"may", "may"}, {"jun", "june"}, {"jul", "july"}, {"aug", "august"},
    {"sep", "september"}, {"oct", "october"}, {"nov", "november"}, {"dec", "december"},
    {"sept", "september"},
}};

constexpr std::array<std::string_view, 31> kDayOrdinals = {
    "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth",
    "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth",
    "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth", "twenty first",
    "twenty second", "twenty third", "twenty fourth", "twenty fifth", "twenty sixth",
    "twenty seventh", "twenty eighth", "twenty ninth", "thirtieth", "thirty first"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kDecades = {{
    {"ten", "tens"}, {"twenty", "twenties"}, {"thirty", "thirties"}, {"forty", "forties"},
    {"fifty", "fifties"}, {"sixty", "sixties"}, {"seventy", "seventies"},
    {"eighty", "eighties"}, {"ninety", "nineties"}, {"hundred", "hundreds"},
    {"thousand", "thousands"},
}};

std::string words(std::uint64_t n) { return number_to_words(static_cast<std::int64_t>(n)); }

// Replaces the last word of a year reading by its decade plural.
Answer pluralizeLast(const std::string& reading) {
    const std::size_t space = reading.rfind(' ');
    const std::string_view last = space == std::string::npos ? std::string_view(reading)
                                                             : std::string_view(reading).substr(space + 1);
    auto plural = pluralize_decade_word(last);
    if (!plural) return std::nullopt;
    return (space == std::string::npos ? std::string() : reading.substr(0, space + 1)) + *plural;
}

Answer parseDecade(std::string_view t) {
    std::string d(t);
    if (d.size() >= 2 && d.ends_with(" s")) d = d.substr(0, d.size() - 2) + "s";
    if (d.size() <= 1 || d.back() != 's') return std::nullopt;
    std::string_view digits(d);
    digits.remove_suffix(1);
    // The apostrophe stands for the century left out ("'80s"); before four digits it is a
    // quotation mark ("'1990s'") and is no part of the decade.
    const bool elided = !digits.empty() && digits[0] == '\'';
    if (elided) digits.remove_prefix(1);
    if (!allDigits(digits)) return std::nullopt;
    if (digits.size() == 4 && !elided) {
        const auto v = parseDigitsU32(digits);
        if (!v || *v < 1000 || *v % 10 != 0) return std::nullopt;
        return pluralizeLast(verbalize_year(*v));
    }
    if (digits.size() == 2) {
        const auto v = parseDigitsU32(digits);
        if (!v || *v % 10 != 0) return std::nullopt;
        return pluralizeLast(words(*v));
    }
    return std::nullopt;
}

Answer parseQuarter(std::string_view t) {
    const std::size_t q = t.find_first_of("Qq");
    if (q == std::string_view::npos) return std::nullopt;
    const auto quarter = parseDigitsU32(trim(t.substr(0, q)));
    if (!quarter || *quarter < 1 || *quarter > 4) return std::nullopt;
    const std::string_view year = trim(t.substr(q + 1));
    if (!allDigits(year) || (year.size() != 2 && year.size() != 4)) return std::nullopt;
    return "the " + ordinal_word(*quarter) + " quarter of " + verbalize_year(*parseDigitsU32(year));
}

Answer parseEra(std::string_view t) {
    const std::size_t space = t.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string era = removeChar(asciiUpper(trim(t.substr(space + 1))), '.');
    if (era != "AD" && era != "BC") return std::nullopt;
    const auto year = parseDigitsU32(trim(t.substr(0, space)));
    if (!year) return std::nullopt;
    return verbalize_year(*year) + " " + era;
}

Answer parseBareYear(std::string_view t) {
    if (t.size() != 4 || !allDigits(t)) return std::nullopt;
    const std::uint32_t v = *parseDigitsU32(t);
    if (v < 1000 || v > 2099 || v % 100 == 0) return std::nullopt;
    return verbalize_year(v);
}

}  // namespace

std::string verbalize_year(std::uint32_t y) {
    if (y == 0) return "zero";
    if (y < 100) return words(y);
    const std::uint32_t r = y % 100;
    if (y < 1000) {
        const std::uint32_t h = y / 100;
        if (r == 0) return words(h) + " hundred";
        if (r >= 10) return words(h) + " " + words(r);
        return words(h) + " oh " + words(r);
    }
    if (r == 0) {
        if (y % 1000 == 0) return words(y / 1000) + " thousand";
        return words(y / 100) + " hundred";
    }
    if (r < 10 && y >= 2000 && y <= 2099) return "two thousand " + words(r);
    if (r >= 10) return words(y / 100) + " " + words(r);
    return words(y / 100) + " oh " + words(r);
}

Answer parse_month(std::string_view text) {
    std::string_view t = trim(text);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    const std::string key = lower(t);
    for (std::string_view m : kMonths)
        if (key == m) return std::string(m);
    for (const auto& [abbr, name] : kAbbreviations)
        if (key == abbr) return std::string(name);
    return std::nullopt;
}

std::optional<std::uint32_t> parse_day(std::string_view text) {
    std::string_view t = trim(text);
    for (std::string_view suffix : {"st", "nd", "rd", "th"})
        while (t.ends_with(suffix)) t.remove_suffix(2);
    const auto v = parseDigitsU32(t);
    if (!v || *v < 1 || *v > 31) return std::nullopt;
    return v;
}

std::string ordinal_word(std::uint32_t n) {
    if (n >= 1 && n <= 31) return std::string(kDayOrdinals[n - 1]);
    return words(n) + "th";
}

Answer month_num_name(std::uint32_t n) {
    if (n < 1 || n > 12) return std::nullopt;
    return std::string(kMonths[n - 1]);
}

Answer parse_year_field(std::string_view text) {
    if (!allDigits(text)) return std::nullopt;
    if (text.size() == 2) return text[0] == '0' ? spell_digits(text) : words(*parseDigitsU32(text));
    if (text.size() == 4) return verbalize_year(*parseDigitsU32(text));
    return std::nullopt;
}

std::string with_year(std::string date, const Answer& year, bool comma) {
    if (!year) return date;
    return date + (comma ? ", " : " ") + *year;
}

Answer pluralize_decade_word(std::string_view word) {
    for (const auto& [single, plural] : kDecades)
        if (word == single) return std::string(plural);
    return std::nullopt;
}

Answer parse_word_date(std::string_view text) {
    // A comma or hyphen before or after the date belongs to the sentence around it.
    const std::string_view edges = trim(text);
    if (edges.empty() || edges.front() == ',' || edges.front() == '-' || edges.back() == ',' || edges.back() == '-')
        return std::nullopt;
    std::string spaced(text);
    for (char& c : spaced)
        if (c == ',' || c == '-') c = ' ';
    const auto words = splitWhite(spaced);
    if (words.size() != 2 && words.size() != 3) return std::nullopt;
    Answer year;
    bool comma = false;
    // Full stops after a year or a full month name cannot be an abbreviation's:
    // they end the sentence and are given back after the spoken date.
    std::string closing;
    if (words.size() == 3) {
        std::string_view y = trim(words[2]);
        while (!y.empty() && y.back() == '.') {
            y.remove_suffix(1);
            closing.push_back('.');
        }
        if (y.size() != 4 || !allDigits(y)) return std::nullopt;
        year = verbalize_year(*parseDigitsU32(y));
        comma = text.find(',') != std::string_view::npos;
    }
    if (auto month = parse_month(words[0])) {
        const auto day = parse_day(words[1]);
        if (!day) return std::nullopt;
        return with_year(*month + " " + ordinal_word(*day), year, comma) + closing;
    }
    const auto day = parse_day(words[0]);
    if (!day) return std::nullopt;
    const auto month = parse_month(words[1]);
    if (!month) return std::nullopt;
    if (words.size() == 2) {
        std::string_view m = trim(words[1]);
        std::size_t dots = 0;
        while (!m.empty() && m.back() == '.') {
            m.remove_suffix(1);
            ++dots;
        }
        if (dots > 0 && lower(m) == *month) closing.assign(dots, '.');
    }
    return with_year("the " + ordinal_word(*day) + " of " + *month, year, comma) + closing;
}

Answer parse_numeric_date(std::string_view t) {
    char sep = 0;
    for (char c : {'/', '-', '.'}) {
        std::size_t count = 0;
        for (char x : t) count += x == c;
        if (count == 2) { sep = c; break; }
    }
    if (sep == 0) return std::nullopt;
    const auto parts = splitAt(t, sep);
    const std::string_view a = trim(parts[0]), b = trim(parts[1]), c = trim(parts[2]);
    if (auto month = parse_month(a)) {
        const auto day = parse_day(b);
        const auto year = parse_year_field(c);
        if (!day || !year) return std::nullopt;
        return *month + " " + ordinal_word(*day) + " " + *year;
    }
    if (a.size() == 4) {
        if (!allDigits(a)) return std::nullopt;
        const auto m = parseDigitsU32(b);
        const auto monthName = m ? month_num_name(*m) : std::nullopt;
        const auto day = parse_day(c);
        if (!monthName || !day) return std::nullopt;
        return *monthName + " " + ordinal_word(*day) + " " + verbalize_year(*parseDigitsU32(a));
    }
    const auto year = parse_year_field(c);
    const auto av = parseDigitsU32(a), bv = parseDigitsU32(b);
    if (!year || !av || !bv) return std::nullopt;
    if (*av >= 13 && *bv >= 1) {
        if (*av <= 31 && *bv <= 12) return "the " + ordinal_word(*av) + " of " + *month_num_name(*bv) + " " + *year;
        return std::nullopt;
    }
    if (*av >= 1 && *av <= 12 && *bv >= 1 && *bv <= 31)
        return *month_num_name(*av) + " " + ordinal_word(*bv) + " " + *year;
    return std::nullopt;
}

Answer parse(std::string_view span) {
    const std::string_view t = trim(span);
    if (auto r = parseDecade(t)) return r;
    if (t.size() > 3 && t.starts_with("the ")) {
        if (auto r = parse_word_date(t.substr(4)); r && r->starts_with("the ")) return r;
    }
    if (auto r = parse_word_date(t)) return r;
    if (auto r = parse_numeric_date(t)) return r;
    if (auto r = parseQuarter(t)) return r;
    if (auto r = parseEra(t)) return r;
    return parseBareYear(t);
}

}  // namespace lexnorm::tn::en::date
