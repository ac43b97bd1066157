#include <array>
#include <vector>

#include "common/text.hpp"
#include "itn/en/cardinal.hpp"
#include "itn/en/date_time.hpp"

namespace lexnorm::itn::en::time {

namespace {

using cardinal::words_to_int64;

constexpr std::array<std::string_view, 10> ZONES{"g m t", "gmt", "e s t", "est", "p s t",
                                                 "pst",   "c s t", "cst", "m s t", "mst"};

struct Marker {
    std::string_view ending;
    bool morning;
    bool spelled;  // "a m", "am", "p m", "pm": written in capitals when spoken in capitals
};
constexpr std::array<Marker, 7> PERIODS{{
    {" a m", true, true}, {" am", true, true}, {" p m", false, true}, {" pm", false, true},
    {" in the morning", true, false}, {" in the afternoon", false, false}, {" in the evening", false, false},
}};

constexpr std::array<std::string_view, 12> HOURS{"one", "two", "three", "four", "five", "six",
                                                 "seven", "eight", "nine", "ten", "eleven", "twelve"};

std::optional<std::int64_t> hour_word(std::string_view w) {
    for (std::size_t k = 0; k < HOURS.size(); ++k)
        if (HOURS.at(k) == w) return static_cast<std::int64_t>(k + 1);
    return std::nullopt;
}

std::int64_t previous(std::int64_t h) { return h == 1 ? 12 : h - 1; }

// The last `n` code points of `s`.
std::string_view last_chars(std::string_view s, std::size_t n) {
    std::size_t end = s.size();
    while (n > 0 && end > 0) {
        --end;
        while (end > 0 && (static_cast<unsigned char>(s.at(end)) & 0xC0) == 0x80) --end;
        --n;
    }
    return s.substr(end);
}

struct Clock {
    std::int64_t hour;
    std::int64_t minute;
};

}  // namespace

std::string format_time(std::int64_t hour, std::int64_t minute, std::string_view period, std::string_view zone) {
    std::string out = text::zero_pad(hour, 2) + ":" + text::zero_pad(minute, 2);
    if (!period.empty()) out += " " + std::string(period);
    if (!zone.empty()) out += " " + std::string(zone);
    return out;
}

namespace {

std::optional<std::string> parse_time(std::string_view input, bool after_preposition);

// Words that put a time of day after them: "at ten thirty" is a time where "ten thirty"
// alone may be two numbers.
constexpr std::array<std::string_view, 5> PREPOSITIONS{"at ", "by ", "until ", "till ", "around "};

}  // namespace

std::optional<std::string> parse(std::string_view input) {
    const std::string_view O = text::trim(input);
    for (auto p : PREPOSITIONS) {
        if (O.size() <= p.size() || text::lower(O.substr(0, p.size())) != p) continue;
        if (auto r = parse_time(O.substr(p.size()), true)) return std::string(O.substr(0, p.size())) + *r;
        break;
    }
    return parse_time(O, false);
}

namespace {

std::optional<std::string> parse_time(std::string_view input, bool after_preposition) {
    const std::string_view O = text::trim(input);
    const std::string L = text::lower(O);
    std::string_view L1 = L;

    std::string zone;
    for (auto z : ZONES) {
        bool spaced = z.find(' ') != std::string_view::npos;
        if (spaced && L.size() <= 4) continue;
        if (!L1.ends_with(z)) continue;
        for (char c : last_chars(O, z.size()))
            if (c != ' ') zone += c;
        L1 = text::trim(L1.substr(0, L1.size() - z.size()));
        break;
    }

    std::string period;
    std::string_view B = L1;
    for (const auto& m : PERIODS) {
        if (!L1.ends_with(m.ending)) continue;
        B = text::trim(L1.substr(0, L1.size() - m.ending.size()));
        bool capitals = false;
        if (m.spelled && O.size() == L.size()) {
            // L1 starts where L starts, so the marker has the same bytes in O.
            std::string_view spoken = O.substr(L1.size() - m.ending.size(), m.ending.size());
            capitals = true;
            for (char c : spoken)
                if (c >= 'a' && c <= 'z') capitals = false;
        }
        period = m.morning ? (capitals ? "A.M." : "a.m.") : (capitals ? "P.M." : "p.m.");
        break;
    }
    // "a quarter past six" is "quarter past six".
    if (B.starts_with("a quarter ")) B.remove_prefix(2);
    const bool marked = !period.empty() || !zone.empty();
    auto done = [&](Clock c) { return format_time(c.hour, c.minute, period, zone); };
    // Hours and minutes that a clock can show; other readings are no time.
    auto clock_ok = [](Clock c) { return c.hour >= 1 && c.hour <= 24 && c.minute >= 0 && c.minute <= 59; };

    // Quarter past and half past.
    if (B.size() >= 13 && B.starts_with("quarter past ")) {
        if (auto h = words_to_int64(text::strip_leading_all(B, "quarter past "))) return done({*h, 15});
    } else if (B.size() >= 10 && B.starts_with("half past ")) {
        if (auto h = words_to_int64(text::strip_leading_all(B, "half past "))) return done({*h, 30});
    }
    // O'clock.
    if (B.ends_with(" o'clock") || B.ends_with(" oclock")) {
        std::string_view rest = text::strip_trailing_all(text::strip_trailing_all(B, " o'clock"), " oclock");
        if (auto h = words_to_int64(rest)) return done({*h, 0});
    }
    bool general_only = false;
    if (B.starts_with("quarter to ")) {
        auto h = words_to_int64(text::strip_leading_all(B, "quarter to "));
        if (h && *h >= 1 && *h <= 24) return done({previous(*h), 45});
        general_only = true;
    }
    if (!general_only && text::contains(B, " to ")) {
        auto pieces = text::split_all(B, " to ");
        if (pieces.size() == 2) {
            if (auto h = words_to_int64(pieces[1])) {
                std::string_view mp = pieces[0];
                for (auto unit : {" min", " mins", " minute", " minutes"}) mp = text::strip_trailing_all(mp, unit);
                auto m = words_to_int64(mp);
                if (m && *m >= 1 && *m <= 59 && *h >= 1 && *h <= 24) return done({previous(*h), 60 - *m});
                if (!m && marked) {
                    auto mw = text::words(mp);
                    if (mw.size() >= 2) {
                        auto v = words_to_int64(mw.back());
                        if (v && *v >= 1 && *v <= 59 && *h >= 1 && *h <= 24) {
                            auto ow = text::words(O);
                            const auto& src = ow.size() >= mw.size() - 1 ? ow : mw;
                            return text::join(src, 0, mw.size() - 1) + " " +
                                   format_time(previous(*h), 60 - *v, period, zone);
                        }
                    }
                }
            }
        }
    }

    // General form.
    auto W = text::words(B);
    if (W.empty()) return std::nullopt;
    if (W.size() == 1) {
        if (!marked) return std::nullopt;
        auto h = words_to_int64(W[0]);
        if (h && *h >= 1 && *h <= 24) return done({*h, 0});
        return std::nullopt;
    }
    auto h = hour_word(W[0]);
    if (!h) return std::nullopt;
    std::optional<std::int64_t> m;
    if (W.size() == 2) {
        m = words_to_int64(W[1]);
        if (m && *m >= 60) m.reset();
    } else if (W.size() == 3) {
        static constexpr std::array<std::string_view, 4> tens{"twenty", "thirty", "forty", "fifty"};
        bool tens_word = false;
        for (auto t : tens) tens_word = tens_word || W[1] == t;
        if (W[1] == "o" || W[1] == "oh") {
            m = words_to_int64(W[2]);
            if (m && *m >= 10) m.reset();
        } else if (tens_word && hour_word(W[2]) && *hour_word(W[2]) <= 9) {
            m = words_to_int64(text::join(W, 1));
            if (m && *m >= 60) m.reset();
        }
    }
    if (!m || *m < 0) return std::nullopt;
    if (*h >= 10 && *m > 9 && !marked && !after_preposition) return std::nullopt;
    Clock c{*h, *m};
    if (!clock_ok(c)) return std::nullopt;
    return done(c);
}

}  // namespace

}  // namespace lexnorm::itn::en::time
