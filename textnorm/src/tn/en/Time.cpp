#include "tn/en/Time.hpp"

#include <array>
#include <utility>

namespace lexnorm::tn::en::time {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kZones = {{
    {"e.s.t", "EST"}, {"p.s.t", "PST"}, {"c.s.t", "CST"}, {"m.s.t", "MST"},
    {"g.m.t", "GMT"}, {"u.t.c", "UTC"},
    {"est", "EST"}, {"pst", "PST"}, {"cst", "CST"}, {"mst", "MST"},
    {"gmt", "GMT"}, {"utc", "UTC"},
}};

std::string words(std::uint32_t n) { return number_to_words(static_cast<std::int64_t>(n)); }

std::string unit(std::uint32_t n, std::string_view one) {
    return words(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

Answer spell_colon_time(std::string_view clock, bool hasDayHalf) {
    const auto parts = splitAt(clock, ':');
    std::array<std::uint32_t, 3> v{};
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto n = parse_u32(parts[i]);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    if (parts.size() == 2) {
        if (v[0] > 23 || v[1] > 59) return std::nullopt;
        return spell_hour_minute(v[0], v[1], !hasDayHalf);
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59) return std::nullopt;
    return unit(v[0], "hour") + " " + unit(v[1], "minute") + " and " + unit(v[2], "second");
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) { return parseDigitsU32(trim(text)); }

std::string spell_hour_minute(std::uint32_t hour, std::uint32_t minute, bool onTheHour) {
    if (minute == 0) return onTheHour ? words(hour) + " o'clock" : words(hour);
    if (minute < 10) return words(hour) + " oh " + words(minute);
    return words(hour) + " " + words(minute);
}

Answer parse(std::string_view span) {
    const std::string lowered = lower(trim(span));
    std::string_view t(lowered);

    std::string_view zone;
    for (const auto& [suffix, spoken] : kZones) {
        if (t.ends_with(suffix)) {
            zone = spoken;
            t.remove_suffix(suffix.size());
            break;
        }
    }
    t = trimEnd(t);

    std::string_view half;
    for (const auto& [suffix, spoken] : std::array<std::pair<std::string_view, std::string_view>, 6>{{
             {"a.m.", "AM"}, {"p.m.", "PM"}, {"a.m", "AM"}, {"p.m", "PM"}, {"am", "AM"}, {"pm", "PM"}}}) {
        if (t.ends_with(suffix)) {
            half = spoken;
            t.remove_suffix(suffix.size());
            break;
        }
    }
    const std::string_view clock = trim(t);

    Answer text;
    if (clock.find(':') != std::string_view::npos) {
        text = spell_colon_time(clock, !half.empty());
    } else {
        if (half.empty()) return std::nullopt;
        const std::size_t dot = clock.find('.');
        if (dot != std::string_view::npos) {
            const auto h = parse_u32(clock.substr(0, dot));
            const auto m = parse_u32(clock.substr(dot + 1));
            if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
            text = spell_hour_minute(*h, *m, false);
        } else {
            const auto h = parse_u32(clock);
            if (!h || *h > 23) return std::nullopt;
            text = words(*h);
        }
    }
    if (!text) return std::nullopt;
    std::string out = *text;
    if (!half.empty()) out += " " + std::string(half);
    if (!zone.empty()) out += " " + std::string(zone);
    return out;
}

}  // namespace lexnorm::tn::en::time
