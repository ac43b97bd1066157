#pragma once

// Written United States street addresses (123 N Main St, Springfield, IL 62701).

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::address {

Answer read_house_number(std::string_view word);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::address
