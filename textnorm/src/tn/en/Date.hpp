#pragma once

// Written dates, years, decades, quarters and eras.

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::date {

std::string verbalize_year(std::uint32_t year);
Answer parse_month(std::string_view text);
std::optional<std::uint32_t> parse_day(std::string_view text);
std::string ordinal_word(std::uint32_t n);
Answer month_num_name(std::uint32_t n);
Answer parse_year_field(std::string_view text);
std::string with_year(std::string date, const Answer& year, bool comma);
Answer pluralize_decade_word(std::string_view word);
Answer parse_word_date(std::string_view text);
Answer parse_numeric_date(std::string_view t);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::date
