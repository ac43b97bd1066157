#pragma once

// Small written equations (2+2=4, x=5, 10/2=5).

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::math {

Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::math
