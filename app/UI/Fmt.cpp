#include "app/UI/Fmt.hpp"

#include "app/UI/SummaryStats.hpp"

#include <cstdio>

namespace wendlow {

namespace {

std::string printf1(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);  // the C locale: always a full stop
    return buf;
}

}  // namespace

std::string Fmt::count(std::int64_t n) {
    if (n < 10'000) return SummaryStats::count(n);
    if (n < 1'000'000) return printf1("%.1fk", static_cast<double>(n) / 1000.0);
    return printf1("%.1fM", static_cast<double>(n) / 1'000'000.0);
}

std::string Fmt::duration(double s) {
    if (s < 60) return std::to_string(static_cast<std::int64_t>(s)) + "s";
    if (s < 3600) return std::to_string(static_cast<std::int64_t>(s / 60)) + "m";
    return printf1("%.1fh", s / 3600.0);
}

std::string Fmt::durationLong(double s) {
    if (s < 60) return std::to_string(static_cast<std::int64_t>(s)) + "s";
    const auto m = static_cast<std::int64_t>(s / 60);
    if (m <= 59) return std::to_string(m) + "m";
    return std::to_string(m / 60) + "h " + std::to_string(m % 60) + "m";
}

}  // namespace wendlow
