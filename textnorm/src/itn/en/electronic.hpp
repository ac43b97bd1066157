// Spoken e-mail and web addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexnorm::itn::en::electronic {
std::optional<std::string> parse(std::string_view text);
std::string parse_domain_part_with_case(std::string_view text);
}  // namespace lexnorm::itn::en::electronic
