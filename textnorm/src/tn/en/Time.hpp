#pragma once

// Written clock times with an optional day half and time zone.

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::time {

std::optional<std::uint32_t> parse_u32(std::string_view text);
std::string spell_hour_minute(std::uint32_t hour, std::uint32_t minute, bool onTheHour);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::time
