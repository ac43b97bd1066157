#pragma once

// Two quantities joined by "+", "x" or "-", and dates prefixed with "mid-".

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::range {

Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::range
