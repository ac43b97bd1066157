#include "app/Store/Dictation.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace wendlow {

double secondsSince1970(Date d) {
    return std::chrono::duration<double>(d.time_since_epoch()).count();
}

Date dateFromSeconds(double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::optional<Date> parseISO8601(std::string_view s) {
    int y, mo, d, h, mi, sec;
    if (s.size() < 20) return std::nullopt;
    auto digits = [&](std::size_t pos, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            if (i >= s.size() || s.at(i) < '0' || s.at(i) > '9') return false;
            out = out * 10 + (s.at(i) - '0');
        }
        return true;
    };
    if (!digits(0, 4, y) || s.at(4) != '-' || !digits(5, 2, mo) || s.at(7) != '-' || !digits(8, 2, d) ||
        (s.at(10) != 'T' && s.at(10) != 't') || !digits(11, 2, h) || s.at(13) != ':' || !digits(14, 2, mi) ||
        s.at(16) != ':' || !digits(17, 2, sec))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    std::size_t pos = 19;
    double fraction = 0;
    if (pos < s.size() && s.at(pos) == '.') {
        double scale = 0.1;
        ++pos;
        const std::size_t start = pos;
        while (pos < s.size() && s.at(pos) >= '0' && s.at(pos) <= '9') {
            fraction += (s.at(pos) - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;  // a time zone is required
    int offset = 0;
    if (s.at(pos) == 'Z' || s.at(pos) == 'z') {
        ++pos;
    } else if (s.at(pos) == '+' || s.at(pos) == '-') {
        int oh, om;
        if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s.at(pos + 3) != ':' || !digits(pos + 4, 2, om))
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (s.at(pos) == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    const std::time_t t = timegm(&tm);
    return dateFromSeconds(static_cast<double>(t - offset) + fraction);
}

std::string formatISO8601(Date d) {
    const auto secs = static_cast<std::time_t>(std::floor(secondsSince1970(d)));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::int64_t Dictation::wordCount(std::string_view text) {
    std::int64_t count = 0;
    bool inWord = false;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        const bool space = c >= 0 && (u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029);
        if (space) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

nlohmann::json Dictation::toJSON() const {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = id.string();
    j["text"] = text;
    j["date"] = formatISO8601(date);
    j["appName"] = appName;
    if (bundleID) j["bundleID"] = *bundleID;
    j["seconds"] = seconds;
    j["words"] = words;
    if (latencyMs) j["latencyMs"] = *latencyMs;
    return j;
}

std::optional<Dictation> Dictation::fromJSON(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto field = [&](const char* key) -> const nlohmann::json* {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return nullptr;
        return &*it;
    };
    Dictation d;
    if (auto v = field("id")) {
        if (!v->is_string()) return std::nullopt;
        auto parsed = platform::Uuid::parse(v->get<std::string>());
        if (!parsed) return std::nullopt;
        d.id = *parsed;
    }
    auto text = field("text");
    if (!text || !text->is_string()) return std::nullopt;
    d.text = text->get<std::string>();
    if (auto v = field("date")) {
        if (!v->is_string()) return std::nullopt;
        auto parsed = parseISO8601(v->get<std::string>());
        if (!parsed) return std::nullopt;
        d.date = *parsed;
    }
    if (auto v = field("appName")) {
        if (!v->is_string()) return std::nullopt;
        d.appName = v->get<std::string>();
    }
    if (auto v = field("bundleID")) {
        if (!v->is_string()) return std::nullopt;
        d.bundleID = v->get<std::string>();
    }
    if (auto v = field("seconds")) {
        if (!v->is_number()) return std::nullopt;
        d.seconds = v->get<double>();
    }
    if (auto v = field("words")) {
        if (!v->is_number_integer()) return std::nullopt;
        d.words = v->get<std::int64_t>();
    } else {
        d.words = wordCount(d.text);
    }
    if (auto v = field("latencyMs")) {
        if (!v->is_number_integer()) return std::nullopt;
        d.latencyMs = v->get<std::int64_t>();
    }
    return d;
}

}  // namespace wendlow
