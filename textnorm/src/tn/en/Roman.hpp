#pragma once

// A word followed by a roman numeral (Chapter IV, Henry VIII).

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::roman {

// Value of a roman numeral read right to left; nothing for any other character.
std::optional<std::int64_t> numeral_value(std::string_view numeral);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::roman
