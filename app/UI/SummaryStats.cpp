#include "app/UI/SummaryStats.hpp"

#include <cmath>
#include <cstdio>

namespace wendlow::SummaryStats {

std::string label(HistoryStore::Range r) {
    switch (r) {
        case HistoryStore::Range::today: return "Today";
        case HistoryStore::Range::week: return "7 days";
        case HistoryStore::Range::month: return "30 days";
        case HistoryStore::Range::all: return "All";
    }
    return "All";
}

std::string phrase(HistoryStore::Range r) {
    switch (r) {
        case HistoryStore::Range::today: return "today";
        case HistoryStore::Range::week: return "this week";
        case HistoryStore::Range::month: return "this month";
        case HistoryStore::Range::all: return "all time";
    }
    return "all time";
}

double timeSaved(std::int64_t words, double seconds) {
    return std::max(0.0, static_cast<double>(words) / 40.0 * 60.0 * 1.2 - seconds);
}

double speakingRate(std::int64_t words, double seconds) {
    return seconds > 0 ? static_cast<double>(words) / (seconds / 60.0) : 0.0;
}

std::string count(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string compare(std::int64_t range, std::int64_t all, HistoryStore::Range r) {
    if (r == HistoryStore::Range::all) return "all time";
    if (range == all) return "everything so far";
    return count(all) + " all time";
}

std::string funLine(double m) {
    if (!(m >= 1)) return "Keep talking; this grows fast.";
    struct Row {
        double threshold;
        const char* one;
        const char* several;
    };
    static const Row rows[] = {
        {2400, "take a week off", "take %d weeks off"},
        {480, "take a whole working day off", "take %d working days off"},
        {300, "read a short novel", "read %d short novels"},
        {120, "watch a feature film", "watch %d feature films"},
        {45, "play an album start to finish", "play %d albums start to finish"},
        {22, "watch a sitcom episode, ads skipped", "watch %d sitcom episodes, ads skipped"},
        {15, "watch a TED talk", "watch %d TED talks"},
        {6, "read a five-page chapter", "read %d five-page chapters"},
        {3.5, "listen to a song", "listen to %d songs"},
    };
    for (const auto& row : rows) {
        if (row.threshold > m) continue;
        const long n = std::max(1L, static_cast<long>(m / row.threshold));
        std::string activity;
        if (n == 1) {
            activity = row.one;
        } else {
            char buf[128];
            std::snprintf(buf, sizeof buf, row.several, static_cast<int>(n));
            activity = buf;
        }
        const double rest = (m - row.threshold * static_cast<double>(n)) / row.threshold;
        return "That's enough to " + activity + (rest >= 0.5 ? ", and then some." : ".");
    }
    return "Enough to stretch your legs.";
}

std::string averageDetail(double seconds, std::int64_t n) {
    if (n < 1) return {};
    return std::to_string(static_cast<std::int64_t>(seconds / static_cast<double>(n))) + "s on average";
}

std::string rateTile(double rate) {
    if (!(rate > 0)) return "\u2013";
    return std::to_string(static_cast<std::int64_t>(rate));
}

std::string rateSentence(double rate) {
    return "Against typing at 40 words a minute, fixes included. You speak at about " +
           std::to_string(static_cast<long long>(std::round(rate))) + ".";
}

}  // namespace wendlow::SummaryStats
