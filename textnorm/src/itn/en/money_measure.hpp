// Spoken amounts of money, decimal numbers and quantities with units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexnorm::itn::en {
namespace money {
std::optional<std::string> parse(std::string_view text);
std::optional<std::int64_t> parse_money_number(std::string_view text);
std::optional<std::string> parse_decimal_digits(std::string_view text);
}  // namespace money
namespace decimal {
std::optional<std::string> parse(std::string_view text);
std::optional<std::string> parse_point_decimal(std::string_view text);
// A whole number and a spoken fraction of one, lower-cased ("two and a half" is 2.5, "one and
// three quarters" 1.75); nothing for anything else.
std::optional<std::string> parse_mixed_number(std::string_view text);
}  // namespace decimal
namespace measure {
std::optional<std::string> parse(std::string_view text);
std::optional<std::pair<std::string, std::string>> parse_number_and_unit(std::string_view text);
std::optional<std::string> get_unit_symbol(std::string_view text);
const std::vector<std::pair<std::string_view, std::string_view>>& get_unit_mappings();
}  // namespace measure
}  // namespace lexnorm::itn::en
