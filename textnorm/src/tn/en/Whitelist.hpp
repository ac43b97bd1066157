#pragma once

// Known written abbreviations and dotted initials.

#include "tn/en/Numbers.hpp"

namespace lexnorm::tn::en::whitelist {

Answer merge_initials(std::string_view text);
Answer parse(std::string_view span);

}  // namespace lexnorm::tn::en::whitelist
