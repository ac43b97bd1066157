// Spoken dates and clock times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::itn::en {
namespace date {
std::optional<std::string> parse(std::string_view text);
std::optional<std::string> find_month(std::string_view word);
std::optional<std::int64_t> parse_year_number(std::string_view text);
}  // namespace date
namespace time {
std::optional<std::string> parse(std::string_view text);
std::string format_time(std::int64_t hour, std::int64_t minute, std::string_view period, std::string_view zone);
}  // namespace time
}  // namespace lexnorm::itn::en
